#pragma once

// What the toolkit leaves to GTK under GTK: the parent a dialog is shown for, and the standard
// About box, which is GTK's own About dialog (not modal and no window of the toolkit, so no test
// hook sees it). These helpers read them through GTK's functions, which the toolkit's library
// has already brought into the process (the test program does not link GTK itself).

#include <dlfcn.h>
#include <string>
#include <vector>
#include <wx/window.h>

namespace focalith_test {

struct GtkAboutBox {
    std::string name;
    std::string version;
    std::string comments;
    bool hasParent = false;
    bool visible = false;
};

namespace gtk_detail {

struct GList {
    void* data;
    GList* next;
    GList* prev;
};

template <class Function> Function Find(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

inline std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// GTK's About dialogs among its top-level windows.
inline std::vector<void*> AboutDialogs() {
    const auto listToplevels = Find<GList* (*)()>("gtk_window_list_toplevels");
    const auto freeList = Find<void (*)(GList*)>("g_list_free");
    const auto aboutType = Find<unsigned long (*)()>("gtk_about_dialog_get_type");
    const auto isA = Find<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    std::vector<void*> dialogs;
    if (!listToplevels || !freeList || !aboutType || !isA)
        return dialogs;
    GList* windows = listToplevels();
    for (GList* item = windows; item != nullptr; item = item->next)
        if (isA(item->data, aboutType()))
            dialogs.push_back(item->data);
    freeList(windows);
    return dialogs;
}

} // namespace gtk_detail

// The GTK window that `window` (a top-level window of the toolkit) is shown for, or null.
inline void* TransientParent(const wxWindow* window) {
    const auto transientFor = gtk_detail::Find<void* (*)(void*)>("gtk_window_get_transient_for");
    return transientFor(window->GetHandle());
}

// The About dialogs that GTK holds now.
inline std::vector<GtkAboutBox> OpenAboutBoxes() {
    using namespace gtk_detail;
    const auto programName = Find<const char* (*)(void*)>("gtk_about_dialog_get_program_name");
    const auto version = Find<const char* (*)(void*)>("gtk_about_dialog_get_version");
    const auto comments = Find<const char* (*)(void*)>("gtk_about_dialog_get_comments");
    const auto transientFor = Find<void* (*)(void*)>("gtk_window_get_transient_for");
    const auto visible = Find<int (*)(void*)>("gtk_widget_get_visible");
    std::vector<GtkAboutBox> boxes;
    for (void* dialog : AboutDialogs())
        boxes.push_back({Text(programName(dialog)), Text(version(dialog)), Text(comments(dialog)),
                         transientFor(dialog) != nullptr, visible(dialog) != 0});
    return boxes;
}

// Closes every GTK About dialog as its Close button would.
inline void CloseAboutBoxes() {
    using namespace gtk_detail;
    const auto respond = Find<void (*)(void*, int)>("gtk_dialog_response");
    constexpr int kResponseClose = -7; // GTK_RESPONSE_CLOSE
    for (void* dialog : AboutDialogs())
        respond(dialog, kResponseClose);
}

} // namespace focalith_test
