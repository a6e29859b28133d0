/*
 * Gives tests access to a MainFrame's private members through one stored reference. The reference
 * accessors return the frame's own fields, so a test can read or overwrite the engine objects,
 * shot list and flags. The pointer accessors hand out its controls, and a few methods call its
 * private steps directly. Fields and Field look up the read-only text boxes by their on-screen
 * label.
 */
#pragma once

// Reaches the state and the controls of a MainFrame in the window tests (the class names it a
// friend).

#include "MainFrame.h"

#include <map>
#include <string>

class MainFrameProbe {
public:
    // Keeps only a reference, so the probe must not outlive the frame it was built from.
    explicit MainFrameProbe(MainFrame& frame) : f(frame) {}

    // Each returns a reference into the frame, so an assignment through it changes the frame's
    // state directly.
    IntrinsicCalibrator& Calibrator() { return f.m_calibrator; }
    VideoAnalyser& Analyser() { return f.m_analyser; }
    std::vector<Shot>& Shots() { return f.m_shots; }
    int32_t& State() { return f.m_state; }
    bool& Calibrated() { return f.m_calibrated; }
    cv::VideoCapture& Capture() { return f.m_capture; }
    float& VideoFps() { return f.m_videoFps; }
    bool& Marked() { return f.m_marked; }
    // Calls the frame's private methods directly; no events are raised or pumped here.
    void PresentShots() { f.PresentShots(); }
    void ShowCurrentShot() { f.ShowCurrentShot(); }
    void LoadVideo(const std::string& fileName) { f.LoadVideo(fileName); }
    void LoadImages(const wxArrayString& fileNames) { f.LoadImages(fileNames); }

    wxAuiManager& Manager() { return f.m_mgr; }
    wxMenu* FileMenu() { return f.m_menuFile; }
    wxMenu* HelpMenu() { return f.m_menuHelp; }
    wxStatusBar* StatusBar() { return f.m_statusBar; }
    wxPanel* OptionsPanel() { return f.m_optionsPanel; }
    wxPanel* InfoPanel() { return f.m_infoPanel; }
    wxPanel* ViewPanel() { return f.m_viewPanel; }
    wxVideoDisplay* Display() { return f.m_display; }
    wxGauge* VideoGauge() { return f.m_videoGauge; }
    wxGauge* CalibGauge() { return f.m_calibGauge; }
    wxSlider* Slider() { return f.m_frameSlider; }
    wxBitmapButton* PrevButton() { return f.m_prevButton; }
    wxBitmapButton* RemoveButton() { return f.m_removeButton; }
    wxBitmapButton* NextButton() { return f.m_nextButton; }
    wxButton* GetCalibrationButton() { return f.m_getCalibrationButton; }
    wxButton* SaveCalibrationButton() { return f.m_saveCalibrationButton; }
    wxSpinCtrl* SquareXSpin() { return f.m_squareXSpin; }
    wxSpinCtrl* SquareYSpin() { return f.m_squareYSpin; }
    wxChoice* CoeffsChoice() { return f.m_coeffsChoice; }
    wxCheckBox* IgnoreTangentCheck() { return f.m_ignoreTangentCheck; }
    wxSpinCtrl* SensorWidthSpin() { return f.m_sensorWidthSpin; }
    wxSpinCtrl* SensorHeightSpin() { return f.m_sensorHeightSpin; }
    wxStaticText* SensorSizeLabel() { return f.m_sensorSizeLabel; }

    // The sixteen read-only fields by the label the user reads next to them.
    std::map<std::string, wxTextCtrl*> Fields() {
        // Built anew on every call from the frame's current pointers; "x [px]" and "y [px]" map to
        // m_cxText and m_cyText.
        return {{"Width [px]", f.m_widthText},
                {"Height [px]", f.m_heightText},
                {"FPS", f.m_fpsText},
                {"f [mm]", f.m_focalMmText},
                {"fx [px]", f.m_fxText},
                {"fy [px]", f.m_fyText},
                {"x [px]", f.m_cxText},
                {"y [px]", f.m_cyText},
                {"p1", f.m_p1Text},
                {"p2", f.m_p2Text},
                {"k1", f.m_k1Text},
                {"k2", f.m_k2Text},
                {"k3", f.m_k3Text},
                {"k4", f.m_k4Text},
                {"k5", f.m_k5Text},
                {"k6", f.m_k6Text}};
    }
    // A label not in the map makes at() throw std::out_of_range; Field("FPS"), for example,
    // returns the current text of m_fpsText.
    std::string Field(const std::string& label) {
        return Fields().at(label)->GetValue().ToStdString();
    }

private:
    MainFrame& f;
};
