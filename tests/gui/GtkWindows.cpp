// GTK's headers and the toolkit's are kept apart: this file includes only GTK's.

#include "GtkWindows.h"

#include <gtk/gtk.h>

namespace focalith_test {

namespace {

// GTK's getters give null for a field that was never set; that case becomes an empty string.
std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// GTK's About dialogs among its top-level windows.
std::vector<GtkAboutDialog*> AboutDialogs() {
    // The list from gtk_window_list_toplevels holds no references to its windows, so only the list
    // itself is freed.
    std::vector<GtkAboutDialog*> dialogs;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next)
        if (GTK_IS_ABOUT_DIALOG(item->data))
            dialogs.push_back(GTK_ABOUT_DIALOG(item->data));
    g_list_free(windows);
    return dialogs;
}

} // namespace

void* TransientParent(void* nativeWindow) {
    // The handle may belong to a widget that is no GTK window; in that case there is no transient
    // parent and null is returned.
    if (!GTK_IS_WINDOW(nativeWindow))
        return nullptr;
    return gtk_window_get_transient_for(GTK_WINDOW(nativeWindow));
}

std::vector<GtkAboutBox> OpenAboutBoxes() {
    std::vector<GtkAboutBox> boxes;
    // Each field is read now, so the boxes reflect GTK's state at the call; visible turns the
    // gboolean into a bool.
    for (GtkAboutDialog* dialog : AboutDialogs())
        boxes.push_back({Text(gtk_about_dialog_get_program_name(dialog)),
                         Text(gtk_about_dialog_get_version(dialog)),
                         Text(gtk_about_dialog_get_comments(dialog)),
                         gtk_window_get_transient_for(GTK_WINDOW(dialog)) != nullptr,
                         gtk_widget_get_visible(GTK_WIDGET(dialog)) != FALSE});
    return boxes;
}

// Sends GTK_RESPONSE_CLOSE to every About dialog found, as its Close button does; the dialogs go
// only once the event loop runs.
void CloseAboutBoxes() {
    for (GtkAboutDialog* dialog : AboutDialogs())
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
}

} // namespace focalith_test
