#pragma once

#include "IntrinsicCalibrator.h"
#include "MainFrame_design.h"
#include "Shot.h"
#include "VideoAnalyser.h"

#include <cstdint>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>
#include <wx/dnd.h>
#include <wx/event.h>

// The engines' reports, carried from their worker threads to the window. The progress types
// carry the percentage as an int payload.
wxDECLARE_EVENT(wxEVT_VIDEO_PROGRESS, wxThreadEvent);
wxDECLARE_EVENT(wxEVT_VIDEO_FINISHED, wxThreadEvent);
wxDECLARE_EVENT(wxEVT_CALIBRATION_PROGRESS, wxThreadEvent);
wxDECLARE_EVENT(wxEVT_CALIBRATION_FINISHED, wxThreadEvent);

// Whether the name, folded to lower case, ends with the suffix (which is not folded): the
// suffix test of dropped files.
bool HasExtension(std::string name, const std::string& suffix);

// The main window's controller: owns both engines, the shot list and the opened video, and
// turns the engines' reports into what the window shows.
class MainFrame : public MainFrame_design,
                  public VideoAnalyserObserver,
                  public IntrinsicCalibratorObserver {
    friend class MainFrameProbe;

public:
    MainFrame();
    ~MainFrame() override;

    // Called on the engines' worker threads: each only queues a thread event to the window.
    void OnVideoProgress(int percent) override;
    void OnVideoFinished() override;
    void OnCalibrationProgress(int percent) override;
    void OnCalibrationFinished() override;

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnLoadVideo(wxCommandEvent& event) override;
    void OnLoadImages(wxCommandEvent& event) override;
    void OnExit(wxCommandEvent& event) override;
    void OnAbout(wxCommandEvent& event) override;
    void OnSliderPaint(wxPaintEvent& event) override;
    void OnSliderScroll(wxScrollEvent& event) override;
    void OnPrevFrame(wxCommandEvent& event) override;
    void OnRemoveFrame(wxCommandEvent& event) override;
    void OnNextFrame(wxCommandEvent& event) override;
    void OnGetCalibration(wxCommandEvent& event) override;
    void OnSaveCalibration(wxCommandEvent& event) override;
    void OnSensorSizeChanged(wxSpinEvent& event) override;

private:
    // The values of `m_state`: whether a shot list has ever been put on screen. It never goes
    // back to nothing, also not when removals or a load that read nothing empty the list.
    static constexpr int32_t kNothingPresented = 0;
    static constexpr int32_t kShotsPresented = 2;

    IntrinsicCalibrator m_calibrator;
    VideoAnalyser m_analyser;
    std::vector<Shot> m_shots;
    int32_t m_state = kNothingPresented;
    bool m_calibrated = false;
    cv::VideoCapture m_capture;
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    float m_videoFps = 0.0f;

    // Video runs started and not yet reported finished. Each run makes exactly one finished
    // report and the reports arrive in order, so only the report that brings this to zero is
    // that of the latest run; while it is above one, a report belongs to a run that a later one
    // has replaced, and the analyser's list must not be read: the later run writes it.
    int m_videoRunsPending = 0;
    // Calibration jobs started and not yet reported finished, counted like the video runs: the
    // engine makes one finished report per job, in order, so only the report that brings this to
    // zero is that of the latest job. An earlier one comes from a job that ended before the
    // latest started; the engine's results and copies are the latest job's by then.
    int m_calibrationJobsPending = 0;
    // Which shot list is on screen: a new number for every list presented. A calibration job
    // remembers the number of the list it was handed, and its results go back only into that
    // list.
    uint32_t m_listGeneration = 0;
    uint32_t m_jobGeneration = 0;
    // The shots carry found flags from a finished job that examined this very list, so their
    // found / not-found markers are shown.
    bool m_marked = false;

    void OnDropFiles(wxDropFilesEvent& event);
    // The one handler of the engines' four thread events, bound to each of them; it passes each
    // kind to its own handler below, on the GUI thread.
    void OnThreadEvent(wxThreadEvent& event);
    void OnVideoProgressEvent(int percent);
    void OnVideoFinishedEvent();
    void OnCalibrationProgressEvent(int percent);
    void OnCalibrationFinishedEvent();
    void LoadVideo(std::string fileName);
    void LoadImages(const wxArrayString& fileNames);

    void UpdateMediaInfo();
    void UpdateCalibrationInfo();
    void ShowCurrentShot();
    void PresentShots();
};
