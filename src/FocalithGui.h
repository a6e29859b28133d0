#pragma once

#include <wx/app.h>

// The application object: prepares PNG decoding for the button icons and opens the main window.
// It never hands the command line to the toolkit's own parsing, so every argument is ignored.
class FocalithGui : public wxApp {
public:
    bool OnInit() override;
};

wxDECLARE_APP(FocalithGui);
