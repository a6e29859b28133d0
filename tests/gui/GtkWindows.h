#pragma once

// What the toolkit leaves to GTK under GTK: the parent a dialog is shown for, and the standard
// About box, which is GTK's own About dialog (not modal and no window of the toolkit, so no test
// hook sees it). Read through GTK itself in GtkWindows.cpp, the one file of the window tests that
// includes GTK's headers; this interface names no type of either library.

#include <string>
#include <vector>

namespace focalith_test {

struct GtkAboutBox {
    std::string name;
    std::string version;
    std::string comments;
    bool hasParent = false;
    bool visible = false;
};

// The GTK window that a top-level window is shown for, or null; `nativeWindow` is the toolkit
// window's native handle (wxWindow::GetHandle).
void* TransientParent(void* nativeWindow);

// The About dialogs that GTK holds now.
std::vector<GtkAboutBox> OpenAboutBoxes();

// Closes every GTK About dialog as its Close button would.
void CloseAboutBoxes();

} // namespace focalith_test
