#pragma once

// What a user's action makes a control send, for the window tests.

#include <gtest/gtest.h>
#include <vector>
#include <wx/event.h>
#include <wx/menu.h>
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

// A mouse event at `at`, in the target's client coordinates, from an ordinary wheel.
inline void SendMouse(wxWindow* target, wxEventType type, wxPoint at, int wheelRotation = 0) {
    wxMouseEvent event(type);
    event.SetEventObject(target);
    event.SetId(target->GetId());
    event.SetPosition(at);
    event.m_wheelRotation = wheelRotation;
    event.m_wheelDelta = 120;
    event.m_linesPerAction = 3;
    target->HandleWindowEvent(event);
}

inline void ChangeSpin(wxSpinCtrl* spin, int value) {
    spin->SetValue(value); // sends nothing by itself
    wxSpinEvent event(wxEVT_SPINCTRL, spin->GetId());
    event.SetEventObject(spin);
    event.SetPosition(value);
    spin->HandleWindowEvent(event);
}

// The menu item of `menu` whose text, without its accelerator, is `text`.
inline int ItemId(wxMenu* menu, const wxString& text) {
    for (wxMenuItem* item : menu->GetMenuItems())
        if (item->GetItemLabelText() == text)
            return item->GetId();
    ADD_FAILURE() << "no menu item " << text;
    return wxID_NONE;
}

inline void ChooseMenuItem(wxMenu* menu, const wxString& text) {
    menu->SendEvent(ItemId(menu, text));
}

// Files dropped on `target`, in this order.
inline void DropFiles(wxWindow* target, const std::vector<wxString>& names) {
    wxString* files = nullptr;
    if (!names.empty()) {
        files = new wxString[names.size()]; // the event deletes them
        for (size_t i = 0; i < names.size(); ++i)
            files[i] = names[i];
    }
    wxDropFilesEvent event(wxEVT_DROP_FILES, static_cast<int>(names.size()), files);
    event.SetEventObject(target);
    target->HandleWindowEvent(event);
}
