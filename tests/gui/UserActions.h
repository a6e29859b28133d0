#pragma once

// What a user's action makes a control send, for the window tests.

#include <wx/event.h>
#include <wx/spinctrl.h>
#include <wx/window.h>

inline void Click(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

inline void Scroll(wxWindow* slider, wxEventType type) {
    wxScrollEvent event(type, slider->GetId(), 1, wxHORIZONTAL);
    event.SetEventObject(slider);
    slider->HandleWindowEvent(event);
}

inline void ChangeSpin(wxSpinCtrl* spin, int value) {
    spin->SetValue(value); // sends nothing by itself
    wxSpinEvent event(wxEVT_SPINCTRL, spin->GetId());
    event.SetEventObject(spin);
    event.SetPosition(value);
    spin->HandleWindowEvent(event);
}
