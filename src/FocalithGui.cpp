#include "FocalithGui.h"

#include "MainFrame.h"

#include <wx/image.h>
#include <wx/log.h>

wxIMPLEMENT_APP_NO_MAIN(FocalithGui);

bool FocalithGui::OnInit() {
    // The window's constructor decodes its button icons, so the handler must come first.
    wxImage::AddHandler(new wxPNGHandler);
    MainFrame* frame = new MainFrame();
    frame->Show(true);
    return true;
}

#ifdef __WINDOWS__
#include <wx/msw/wrapwin.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand) {
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    // No command line: the toolkit reads the process's own, and nothing parses it.
    return wxEntry(instance, previousInstance, nullptr, showCommand);
}
#else
int main(int argc, char** argv) {
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    // Only the program's name reaches the toolkit: GTK would otherwise act on its own options
    // (--display, --g-fatal-warnings, ...), and the program takes no command line at all.
    char fallbackName[] = "focalith";
    char* toolkitArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, toolkitArgv);
}
#endif
