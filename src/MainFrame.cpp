#include "MainFrame.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <mutex>
#include <opencv2/calib3d.hpp>
#include <sstream>
#include <wx/strconv.h>

wxDEFINE_EVENT(wxEVT_VIDEO_PROGRESS, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_VIDEO_FINISHED, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_CALIBRATION_PROGRESS, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_CALIBRATION_FINISHED, wxThreadEvent);

namespace {

// Field texts are ASCII with a '.' decimal point whatever locale the toolkit set from the
// environment, so they are formatted with the classic locale, never with printf.
std::string Digits(long long value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

// The focal values divide by the engine's picture size, which is 0 x 0 until a job examined a
// picture; such a quotient is shown as "n/a" rather than as "nan" or "inf".
std::string SixDecimals(double value) {
    if (!std::isfinite(value))
        return "n/a";
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(6) << value;
    return text.str();
}

wxString ToWx(const std::string& text) {
    return wxString(text.c_str(), wxConvLibc);
}

void ShowNumber(wxTextCtrl* field, double value) {
    field->SetValue(ToWx(SixDecimals(value)));
}

} // namespace

MainFrame::MainFrame()
    : MainFrame_design(nullptr, wxID_ANY, "Focalith", wxDefaultPosition, wxSize(1316, 690)) {
    SetTitle("Focalith");

    // The default set without floating panes, with the active-pane highlight.
    m_mgr.SetFlags(wxAUI_MGR_ALLOW_ACTIVE_PANE | wxAUI_MGR_TRANSPARENT_HINT | wxAUI_MGR_HINT_FADE |
                   wxAUI_MGR_NO_VENETIAN_BLINDS_FADE);
    m_mgr.Update();

    SetBackgroundStyle(wxBG_STYLE_PAINT);

    Bind(wxEVT_VIDEO_PROGRESS, &MainFrame::OnThreadEvent, this, wxID_ANY, wxID_ANY);
    Bind(wxEVT_VIDEO_FINISHED, &MainFrame::OnThreadEvent, this, wxID_ANY, wxID_ANY);
    Bind(wxEVT_CALIBRATION_PROGRESS, &MainFrame::OnThreadEvent, this, wxID_ANY, wxID_ANY);
    Bind(wxEVT_CALIBRATION_FINISHED, &MainFrame::OnThreadEvent, this, wxID_ANY, wxID_ANY);

    // Files are dropped on the picture, not anywhere on the window.
    m_display->DragAcceptFiles(true);
    m_display->Connect(wxEVT_DROP_FILES, wxDropFilesEventHandler(MainFrame::OnDropFiles), nullptr,
                       this);

    m_analyser.observer = this;
    m_calibrator.observer = this;
}

MainFrame::~MainFrame() {
    // No video worker may read the capture once the members go. A running calibration has no
    // cancel: the engine's destructor waits for it.
    m_analyser.StopAnalysis();
}

void MainFrame::OnVideoProgress(int percent) {
    wxThreadEvent* event = new wxThreadEvent(wxEVT_VIDEO_PROGRESS, wxID_ANY);
    event->SetPayload(percent);
    wxQueueEvent(this, event);
}

void MainFrame::OnVideoFinished() {
    wxQueueEvent(this, new wxThreadEvent(wxEVT_VIDEO_FINISHED, wxID_ANY));
}

void MainFrame::OnCalibrationProgress(int percent) {
    wxThreadEvent* event = new wxThreadEvent(wxEVT_CALIBRATION_PROGRESS, wxID_ANY);
    event->SetPayload(percent);
    wxQueueEvent(this, event);
}

void MainFrame::OnCalibrationFinished() {
    wxQueueEvent(this, new wxThreadEvent(wxEVT_CALIBRATION_FINISHED, wxID_ANY));
}

void MainFrame::OnClose(wxCloseEvent&) {
    // Never vetoed. The video worker reads the capture, so it must be gone before the release.
    m_analyser.StopAnalysis();
    m_capture.release();
    Destroy();
}

void MainFrame::OnExit(wxCommandEvent&) {
    Close(false);
}

// Consumed without a paint device context, so the native slider still draws itself.
void MainFrame::OnSliderPaint(wxPaintEvent&) {}

void MainFrame::OnSensorSizeChanged(wxSpinEvent&) {
    UpdateCalibrationInfo();
}

void MainFrame::OnLoadVideo(wxCommandEvent&) {}

void MainFrame::OnLoadImages(wxCommandEvent&) {}

void MainFrame::OnAbout(wxCommandEvent&) {}

void MainFrame::OnSliderScroll(wxScrollEvent&) {}

void MainFrame::OnPrevFrame(wxCommandEvent&) {}

void MainFrame::OnRemoveFrame(wxCommandEvent&) {}

void MainFrame::OnNextFrame(wxCommandEvent&) {}

void MainFrame::OnGetCalibration(wxCommandEvent&) {}

void MainFrame::OnSaveCalibration(wxCommandEvent&) {}

void MainFrame::OnDropFiles(wxDropFilesEvent&) {}

void MainFrame::OnThreadEvent(wxThreadEvent&) {}

void MainFrame::LoadVideo(std::string) {}

void MainFrame::LoadImages(const wxArrayString&) {}

void MainFrame::UpdateMediaInfo() {
    m_widthText->SetValue(ToWx(Digits(m_videoWidth)));
    m_heightText->SetValue(ToWx(Digits(m_videoHeight)));
    ShowNumber(m_fpsText, m_videoFps);
}

void MainFrame::UpdateCalibrationInfo() {
    if (!m_calibrated) {
        wxTextCtrl* const fields[] = {m_focalMmText, m_fxText, m_fyText, m_cxText, m_cyText,
                                      m_k1Text,      m_k2Text, m_p1Text, m_p2Text, m_k3Text,
                                      m_k4Text,      m_k5Text, m_k6Text};
        for (wxTextCtrl* field : fields)
            field->SetValue(wxEmptyString);
        return;
    }

    const double sensorWidth = m_sensorWidthSpin->GetValue();
    const double sensorHeight = m_sensorHeightSpin->GetValue();

    double f, fx, fy, cx, cy;
    cv::Mat d;
    {
        // A running job holds the lock for its whole length; this waits for its end.
        std::lock_guard<std::mutex> lock(m_calibrator.mutex);
        // Until a job has found a board the engine's matrix is single precision.
        cv::Mat k;
        m_calibrator.cameraMatrix.convertTo(k, CV_64F);
        cx = k.at<double>(0, 2);
        cy = k.at<double>(1, 2);
        m_calibrator.distCoeffs.convertTo(d, CV_64F);
        const cv::Size size = m_calibrator.imageSize;
        double fovX, fovY, aspectRatio;
        cv::Point2d principalPoint;
        cv::calibrationMatrixValues(k, size, sensorWidth, sensorHeight, fovX, fovY, f,
                                    principalPoint, aspectRatio);
        fx = f / (sensorWidth / size.width);
        fy = f / (sensorHeight / size.height);
    }

    ShowNumber(m_focalMmText, f);
    ShowNumber(m_fxText, fx);
    ShowNumber(m_fyText, fy);
    ShowNumber(m_cxText, cx);
    ShowNumber(m_cyText, cy);

    const int n = d.cols;
    if (n >= 5) {
        ShowNumber(m_k1Text, d.at<double>(0, 0));
        ShowNumber(m_k2Text, d.at<double>(0, 1));
        ShowNumber(m_p1Text, d.at<double>(0, 2));
        ShowNumber(m_p2Text, d.at<double>(0, 3));
        ShowNumber(m_k3Text, d.at<double>(0, 4));
        m_k4Text->SetValue("0");
        m_k5Text->SetValue("0");
        m_k6Text->SetValue("0");
    }
    // The thin-prism and tilt terms of the larger model stay zero and are not shown.
    if (n >= 8) {
        ShowNumber(m_k4Text, d.at<double>(0, 5));
        ShowNumber(m_k5Text, d.at<double>(0, 6));
        ShowNumber(m_k6Text, d.at<double>(0, 7));
    }
}

void MainFrame::ShowCurrentShot() {
    const int i = m_frameSlider->GetValue();
    const int n = static_cast<int>(m_shots.size());
    if (i < 0 || i >= n) {
        m_display->SetImage(cv::Mat::zeros(50, 50, CV_8UC3), 2);
        return;
    }
    if (m_state != 2)
        return;
    const Shot& shot = m_shots[i];
    if (shot.found)
        m_display->SetImage(shot.imageCorners, m_calibrated ? 1 : 2);
    else
        m_display->SetImage(shot.image, m_calibrated ? 0 : 2);
}

void MainFrame::PresentShots() {
    m_state = 2;
    m_calibrated = false;
    m_statusBar->SetStatusText(
        ToWx(Digits(static_cast<long long>(m_shots.size())) + " images loaded"), 0);
    const cv::Mat& first = m_shots.front().image;
    m_display->SetImage(first, 2);
    m_videoWidth = first.cols;
    m_videoHeight = first.rows;
    m_frameSlider->SetRange(m_frameSlider->GetMin(), static_cast<int>(m_shots.size()) - 1);
    m_frameSlider->SetValue(0);
    UpdateMediaInfo();
    UpdateCalibrationInfo();
    m_getCalibrationButton->Enable(true);
    m_prevButton->Enable(true);
    m_removeButton->Enable(true);
    m_nextButton->Enable(true);
}
