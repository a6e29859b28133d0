/*
 * Declares the main window's shell and the accessors for its button icons. The frame holds one
 * pointer per menu, pane and control. These are grouped into a view pane (display, gauge, frame
 * slider, previous/remove/next buttons), an options pane (chessboard square spins, coefficient
 * choice, tangent checkbox, calibration buttons and gauge) and an info pane with text fields for
 * video size, frame rate, sensor size, focal length, optical centre and distortion terms. A
 * subclass gives the window behaviour by overriding the protected handlers, and reads and writes
 * the controls through these pointers.
 */
#pragma once

#include "wxVideoDisplay.h"

#include <wx/aui/aui.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

// The three button icons, decoded from the PNG data compiled into the program on first use.
// Decoding needs the PNG image handler, so the application registers it before any window exists.
wxBitmap& GetPrevIcon();
wxBitmap& GetRemoveIcon();
wxBitmap& GetNextIcon();

// The main window's layout: it builds every menu, pane and control and routes their events to
// the overridable handlers below, each of which only lets its event pass on. MainFrame supplies
// the behaviour.
class MainFrame_design : public wxFrame {
protected:
    // Every pointer stays null until the constructor creates its control, so nothing may touch
    // them before construction finishes.
    wxMenuBar* m_menubar = nullptr;
    wxMenu* m_menuFile = nullptr;
    wxMenu* m_menuHelp = nullptr;
    wxStatusBar* m_statusBar = nullptr;
    // View pane: the video display, a gauge, the frame slider and the three icon buttons that step
    // through or drop frames.
    wxPanel* m_viewPanel = nullptr;
    wxVideoDisplay* m_display = nullptr;
    wxGauge* m_videoGauge = nullptr;
    wxSlider* m_frameSlider = nullptr;
    wxBitmapButton* m_prevButton = nullptr;
    wxBitmapButton* m_removeButton = nullptr;
    wxBitmapButton* m_nextButton = nullptr;
    // Options pane: the chessboard square size in two spins, the coefficient choice, the tangent
    // checkbox, and the buttons that compute and save a calibration with a gauge between them.
    wxPanel* m_optionsPanel = nullptr;
    wxStaticText* m_boardSquareLabel = nullptr;
    wxStaticText* m_squareXLabel = nullptr;
    wxSpinCtrl* m_squareXSpin = nullptr;
    wxStaticText* m_squareYLabel = nullptr;
    wxSpinCtrl* m_squareYSpin = nullptr;
    wxStaticText* m_calibOptionsLabel = nullptr;
    wxStaticText* m_coeffsLabel = nullptr;
    wxChoice* m_coeffsChoice = nullptr;
    wxCheckBox* m_ignoreTangentCheck = nullptr;
    wxButton* m_getCalibrationButton = nullptr;
    wxGauge* m_calibGauge = nullptr;
    wxButton* m_saveCalibrationButton = nullptr;
    // Info pane: one label and one text field per reported value, grouped under media info, sensor
    // size, focal length, optical centre, tangential and radial headings.
    wxPanel* m_infoPanel = nullptr;
    wxStaticText* m_mediaInfoLabel = nullptr;
    wxStaticText* m_widthLabel = nullptr;
    wxTextCtrl* m_widthText = nullptr;
    wxStaticText* m_heightLabel = nullptr;
    wxTextCtrl* m_heightText = nullptr;
    wxStaticText* m_fpsLabel = nullptr;
    wxTextCtrl* m_fpsText = nullptr;
    wxStaticText* m_sensorSizeLabel = nullptr;
    wxStaticText* m_sensorWidthLabel = nullptr;
    wxSpinCtrl* m_sensorWidthSpin = nullptr;
    wxStaticText* m_sensorHeightLabel = nullptr;
    wxSpinCtrl* m_sensorHeightSpin = nullptr;
    wxStaticText* m_focalLengthLabel = nullptr;
    wxStaticText* m_focalMmLabel = nullptr;
    wxTextCtrl* m_focalMmText = nullptr;
    wxStaticText* m_fxLabel = nullptr;
    wxTextCtrl* m_fxText = nullptr;
    wxStaticText* m_fyLabel = nullptr;
    wxTextCtrl* m_fyText = nullptr;
    wxStaticText* m_opticalCenterLabel = nullptr;
    wxStaticText* m_cxLabel = nullptr;
    wxTextCtrl* m_cxText = nullptr;
    wxStaticText* m_cyLabel = nullptr;
    wxTextCtrl* m_cyText = nullptr;
    wxStaticText* m_tangentLabel = nullptr;
    wxStaticText* m_p1Label = nullptr;
    wxTextCtrl* m_p1Text = nullptr;
    wxStaticText* m_p2Label = nullptr;
    wxTextCtrl* m_p2Text = nullptr;
    wxStaticText* m_radialLabel = nullptr;
    wxStaticText* m_k1Label = nullptr;
    wxTextCtrl* m_k1Text = nullptr;
    wxStaticText* m_k4Label = nullptr;
    wxTextCtrl* m_k4Text = nullptr;
    wxStaticText* m_k2Label = nullptr;
    wxTextCtrl* m_k2Text = nullptr;
    wxStaticText* m_k5Label = nullptr;
    wxTextCtrl* m_k5Text = nullptr;
    wxStaticText* m_k3Label = nullptr;
    wxTextCtrl* m_k3Text = nullptr;
    wxStaticText* m_k6Label = nullptr;
    wxTextCtrl* m_k6Text = nullptr;
    // Last, so that it is built after the frame window exists and goes before the frame does.
    wxAuiManager m_mgr;

    // Skipping a close event lets wxFrame's default handling destroy the window, so an override
    // that vetoes or handles the close must not skip it.
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    // Skipping lets any other idle handlers still run.
    virtual void OnIdle(wxIdleEvent& event) { event.Skip(); }
    virtual void OnUpdateUI(wxUpdateUIEvent& event) { event.Skip(); }
    virtual void OnLoadVideo(wxCommandEvent& event) { event.Skip(); }
    virtual void OnLoadImages(wxCommandEvent& event) { event.Skip(); }
    virtual void OnExit(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAbout(wxCommandEvent& event) { event.Skip(); }
    // Left skipped, the slider's own painting still happens; an override can draw over the slider.
    virtual void OnSliderPaint(wxPaintEvent& event) { event.Skip(); }
    virtual void OnSliderScroll(wxScrollEvent& event) { event.Skip(); }
    virtual void OnPrevFrame(wxCommandEvent& event) { event.Skip(); }
    virtual void OnRemoveFrame(wxCommandEvent& event) { event.Skip(); }
    virtual void OnNextFrame(wxCommandEvent& event) { event.Skip(); }
    virtual void OnGetCalibration(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSaveCalibration(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSensorSizeChanged(wxSpinEvent& event) { event.Skip(); }

public:
    // With no parent the frame is a top-level window; the default size is 1316 by 690 pixels.
    MainFrame_design(wxWindow* parent = nullptr, wxWindowID id = wxID_ANY,
                     const wxString& title = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
                     const wxSize& size = wxSize(1316, 690),
                     long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    ~MainFrame_design() override;
};
