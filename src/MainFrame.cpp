#include "MainFrame.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <mutex>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <wx/aboutdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/intl.h>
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

// File names reach OpenCV as narrow text. Windows takes the C library's multibyte text; elsewhere
// the toolkit's file-name conversion gives the bytes the file system holds (UTF-8 under GTK,
// whatever the process locale), where the C library's would lose every name with a non-ASCII
// letter in the C locale. A name the conversion cannot represent becomes empty: no file has it.
std::string NarrowName(const wxString& name) {
#ifdef __WINDOWS__
    const auto narrow = name.mb_str(wxConvLibc);
#else
    const auto narrow = name.fn_str();
#endif
    return narrow.data() ? std::string(narrow.data(), narrow.length()) : std::string();
}

wxString WideName(const std::string& name) {
#ifdef __WINDOWS__
    return wxString(name.c_str(), wxConvLibc);
#else
    return wxString(name.c_str(), *wxConvFileName);
#endif
}

// A gauge shows only while its run reports; the pane that holds it makes a row for it and
// closes the gap again.
void ShowGauge(wxGauge* gauge, bool shown) {
    if (gauge->IsShown() == shown)
        return;
    gauge->Show(shown);
    gauge->GetParent()->Layout();
}

void ShowProgress(wxGauge* gauge, int percent) {
    ShowGauge(gauge, true);
    gauge->SetValue(std::clamp(percent, 0, 100));
}

// Counts one finished report off the runs (or jobs) started and not yet reported. Each start
// makes exactly one finished report and they arrive in order, so the report that brings the
// count to zero is the latest start's; any other belongs to a start that a later one replaced.
bool LatestReport(int& pending) {
    if (pending > 0)
        --pending;
    return pending == 0;
}

// A dialog for one request, for this window; its texts pass through the translation lookup.
wxFileDialog* NewFileDialog(wxWindow* parent, const char* message, const char* wildcard,
                            long style) {
    return new wxFileDialog(parent, wxGetTranslation(message), wxEmptyString, wxEmptyString,
                            wxGetTranslation(wildcard), style, wxDefaultPosition, wxDefaultSize,
                            wxFileDialogNameStr);
}

// What a name is on disk, links followed; not_found for a missing or empty name and for one that
// cannot be looked at. Finding out opens nothing.
std::filesystem::file_type KindOf(const std::string& name) {
    std::error_code error;
    return std::filesystem::status(name, error).type();
}

// Neither holds a file's content: opening a FIFO for reading waits for a writer for ever, and a
// socket cannot be opened as a file at all.
bool IsFifoOrSocket(const std::string& name) {
    const std::filesystem::file_type kind = KindOf(name);
    return kind == std::filesystem::file_type::fifo || kind == std::filesystem::file_type::socket;
}

// The picture in the file, RGB; empty when there is none to read. Only a regular file is
// opened: a FIFO would hold the window until somebody writes to it. The library throws instead
// of answering empty for a header that claims more pixels than it takes (a few bytes can claim
// 40000 x 40000) or when a picture's memory cannot be had; such a file is as unreadable as a
// corrupt one.
cv::Mat ReadPicture(const std::string& name) {
    if (KindOf(name) != std::filesystem::file_type::regular)
        return cv::Mat();
    try {
        const cv::Mat bgr = cv::imread(name, cv::IMREAD_COLOR);
        cv::Mat rgb;
        if (!bgr.empty())
            cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        return rgb;
    } catch (const std::exception&) {
        return cv::Mat();
    }
}

const char* const kVideoSuffixes[] = {".avi", ".mp4", ".mpg", ".mpeg", ".mkv"};
const char* const kImageSuffixes[] = {".jpg", ".jpeg", ".png", ".bmp", ".tiff"};

} // namespace

bool HasExtension(std::string name, const std::string& suffix) {
    // tolower takes an unsigned char's value: the bytes of a UTF-8 name are negative as char.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() < suffix.size())
        return false;
    return name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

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

void MainFrame::OnLoadVideo(wxCommandEvent&) {
    wxFileDialog* dialog = NewFileDialog(
        this, "Choose a video file containing calibration checkerboard",
        "Images files (avi, mp4, mkv, mpg, mpeg)|*.avi;*.mp4;*.mkv;*.mpg;*.mpeg|All files |*.*",
        wxFD_OPEN);
    if (dialog->ShowModal() == wxID_OK)
        LoadVideo(NarrowName(dialog->GetPath()));
    dialog->Destroy();
}

void MainFrame::OnLoadImages(wxCommandEvent&) {
    wxFileDialog* dialog = NewFileDialog(
        this, "Choose a images containing calibration checkerboard",
        "Images files (jpg, jpeg, png, bmp, tiff)|*.jpg;*.jpeg;*.png;*.bmp;*.tiff|All files |*.*",
        wxFD_MULTIPLE);
    if (dialog->ShowModal() != wxID_OK) {
        dialog->Destroy();
        return;
    }
    wxArrayString paths;
    dialog->GetPaths(paths);
    dialog->Destroy();
    LoadImages(paths);
}

void MainFrame::OnAbout(wxCommandEvent&) {
    wxAboutDialogInfo info;
    info.SetName(wxGetTranslation("Focalith"));
    info.SetVersion(wxGetTranslation(FOCALITH_VERSION));
    info.SetDescription(wxGetTranslation(
        "This program allows you to estimate instrinsic parameters of the camera by "
        "using shots that contains calibration checkerboard. Series of images or "
        "single video file can be used."));
    wxAboutBox(info);
}

void MainFrame::OnSliderScroll(wxScrollEvent&) {
    ShowCurrentShot();
}

void MainFrame::OnPrevFrame(wxCommandEvent&) {
    m_frameSlider->SetValue(std::max(m_frameSlider->GetValue() - 1, m_frameSlider->GetMin()));
    ShowCurrentShot();
}

void MainFrame::OnNextFrame(wxCommandEvent&) {
    const int next = m_frameSlider->GetValue() + 1;
    if (next < static_cast<int>(m_shots.size()))
        m_frameSlider->SetValue(next);
    ShowCurrentShot();
}

void MainFrame::OnRemoveFrame(wxCommandEvent&) {
    const int i = m_frameSlider->GetValue();
    const int n = static_cast<int>(m_shots.size());
    if (i < 0 || i >= n)
        return;
    m_shots.erase(m_shots.begin() + i);
    if (i == n - 1 && i > 0)
        m_frameSlider->SetValue(i - 1);
    // An emptied list keeps the range 0 to 0 (a range ending below its start is refused by some
    // toolkits); position 0 then addresses no shot, like every other one.
    const int min = m_frameSlider->GetMin();
    m_frameSlider->SetRange(min, std::max(min, n - 2));
    ShowCurrentShot();
}

void MainFrame::OnGetCalibration(wxCommandEvent&) {
    if (m_state == kNothingPresented)
        return;
    const int squareX = m_squareXSpin->GetValue();
    const int squareY = m_squareYSpin->GetValue();
    const bool ignoreTangent = m_ignoreTangentCheck->GetValue();
    const int radialCoeffs = m_coeffsChoice->GetSelection() + 1;
    if (m_calibrator.StartCalibration(squareX, squareY, ignoreTangent, radialCoeffs, m_shots)) {
        ++m_calibrationJobsPending;
        m_jobGeneration = m_listGeneration;
    } else if (m_calibrationJobsPending == 0) {
        // The engine still counts the job whose report was handled as running (its worker
        // clears the flag after that report). No report is due that would enable the buttons
        // again, so they stay as that report left them, ready for another press.
        return;
    }
    m_getCalibrationButton->Enable(false);
    m_saveCalibrationButton->Enable(false);
}

void MainFrame::OnSaveCalibration(wxCommandEvent&) {
    if (m_state == kNothingPresented)
        return;
    wxFileDialog* dialog = NewFileDialog(this, "Save the intrinsic data", "YML file (*.yml)|*.yml",
                                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog->ShowModal() == wxID_OK) {
        const std::string path = NarrowName(dialog->GetPath());
        // Silence here would let the user believe the result is kept.
        if (!m_calibrator.SaveCalibration(path))
            m_statusBar->SetStatusText(WideName(path) + " saving failed", 0);
    }
    dialog->Destroy();
}

void MainFrame::OnDropFiles(wxDropFilesEvent& event) {
    const int count = event.GetNumberOfFiles();
    const wxString* names = event.GetFiles();
    if (count <= 0 || names == nullptr)
        return;
    wxArrayString images;
    for (int i = 0; i < count; ++i) {
        const std::string name = NarrowName(names[i]);
        if (!wxFileExists(WideName(name)))
            continue;
        for (const char* suffix : kVideoSuffixes) {
            if (HasExtension(name, suffix)) {
                // The first video wins; the images before it are dropped with the rest.
                LoadVideo(name);
                return;
            }
        }
        for (const char* suffix : kImageSuffixes) {
            if (HasExtension(name, suffix)) {
                images.Add(WideName(name));
                break;
            }
        }
    }
    if (!images.empty())
        LoadImages(images);
}

void MainFrame::OnThreadEvent(wxThreadEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_VIDEO_PROGRESS)
        OnVideoProgressEvent(event.GetPayload<int>());
    else if (type == wxEVT_VIDEO_FINISHED)
        OnVideoFinishedEvent();
    else if (type == wxEVT_CALIBRATION_PROGRESS)
        OnCalibrationProgressEvent(event.GetPayload<int>());
    else if (type == wxEVT_CALIBRATION_FINISHED)
        OnCalibrationFinishedEvent();
}

void MainFrame::OnVideoProgressEvent(int percent) {
    // A replaced run's reports come before its finished report; the gauge is the latest run's.
    if (m_videoRunsPending > 1)
        return;
    ShowProgress(m_videoGauge, percent);
}

void MainFrame::OnVideoFinishedEvent() {
    // A replaced run: the latest one is writing the analyser's list now and shows its own
    // progress; its own finished report presents its list.
    if (!LatestReport(m_videoRunsPending))
        return;
    ShowGauge(m_videoGauge, false);
    m_shots = m_analyser.shots;
    if (m_shots.empty()) {
        m_statusBar->SetStatusText("Sorry, unable to found any stable regions in the video", 0);
        return;
    }
    PresentShots();
}

void MainFrame::OnCalibrationProgressEvent(int percent) {
    // An earlier job's reports come before its finished report; the gauge is the latest job's.
    if (m_calibrationJobsPending > 1)
        return;
    // The options pane is taller than its controls: Save Calibration moves down by the gauge's
    // row while it is shown.
    ShowProgress(m_calibGauge, percent);
}

void MainFrame::OnCalibrationFinishedEvent() {
    // An earlier job: the latest one runs, or waits to take the engine's lock, on the list it
    // was handed; its own finished report presents its result. Reading the engine now would
    // take that job's untouched copies, or hold the window until it ends.
    if (!LatestReport(m_calibrationJobsPending))
        return;
    ShowGauge(m_calibGauge, false);
    bool failed;
    {
        // The latest job's worker released the lock before it reported, so this does not wait.
        std::lock_guard<std::mutex> lock(m_calibrator.mutex);
        failed = m_calibrator.lastJobFailed;
    }
    if (failed) {
        // The library refused the job: the window keeps the earlier result and markers.
        m_statusBar->SetStatusText(
            "Sorry, unable to calibrate the camera with these shots and options", 0);
        m_saveCalibrationButton->Enable(true);
        m_getCalibrationButton->Enable(true);
        return;
    }
    // A list presented after the job started was never examined by it.
    if (m_jobGeneration == m_listGeneration) {
        m_calibrator.GetShots(m_shots);
        m_marked = true;
    }
    const auto used =
        std::count_if(m_shots.begin(), m_shots.end(), [](const Shot& shot) { return shot.found; });
    m_statusBar->SetStatusText(ToWx("Calibration finished, used " + Digits(used) + " images"), 0);
    m_saveCalibrationButton->Enable(true);
    m_getCalibrationButton->Enable(true);
    m_calibrated = true;
    UpdateCalibrationInfo();
    ShowCurrentShot();
}

void MainFrame::LoadVideo(std::string fileName) {
    // The worker reads the capture: it must be gone before the capture opens another file.
    m_analyser.StopAnalysis();
    // Any other name goes to the library, which also opens devices and image-sequence patterns.
    // A refused name ends as a failed open does: the capture no longer holds the earlier video.
    const bool refused = IsFifoOrSocket(fileName);
    if (refused)
        m_capture.release();
    if (refused || !m_capture.open(fileName)) {
        m_statusBar->SetStatusText(WideName(fileName) + " loading failed", 0);
        return;
    }
    m_statusBar->SetStatusText(WideName(fileName) + " video file loaded", 0);
    m_videoFps = static_cast<float>(m_capture.get(cv::CAP_PROP_FPS));
    ++m_videoRunsPending;
    m_analyser.StartAnalysis(m_capture);
    m_getCalibrationButton->Enable(false);
    m_prevButton->Enable(false);
    m_removeButton->Enable(false);
    m_nextButton->Enable(false);
}

void MainFrame::LoadImages(const wxArrayString& fileNames) {
    m_shots.clear();
    for (size_t i = 0; i < fileNames.size(); ++i) {
        cv::Mat picture = ReadPicture(NarrowName(fileNames[i]));
        if (picture.empty())
            continue;
        Shot shot;
        shot.index = static_cast<int32_t>(i);
        shot.found = false;
        shot.image = picture;
        m_shots.push_back(shot);
    }
    if (m_shots.empty()) {
        m_statusBar->SetStatusText("Sorry, unable to read any of selected images", 0);
        return;
    }
    PresentShots();
}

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
        m_display->SetImage(cv::Mat::zeros(50, 50, CV_8UC3), kMarkerNone);
        return;
    }
    if (m_state != kShotsPresented)
        return;
    const Shot& shot = m_shots[i];
    if (shot.found)
        m_display->SetImage(shot.imageCorners, m_marked ? kMarkerFound : kMarkerNone);
    else
        m_display->SetImage(shot.image, m_marked ? kMarkerNotFound : kMarkerNone);
}

void MainFrame::PresentShots() {
    m_state = kShotsPresented;
    m_calibrated = false;
    m_marked = false;
    ++m_listGeneration;
    m_statusBar->SetStatusText(
        ToWx(Digits(static_cast<long long>(m_shots.size())) + " images loaded"), 0);
    const cv::Mat& first = m_shots.front().image;
    m_display->SetImage(first, kMarkerNone);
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
