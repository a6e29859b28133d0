// The whole job, driven through the window: pictures or a video in, the calibration through the
// engine's worker, the result on screen and in a file; and what the window does when the user
// acts while a worker runs.

#include "EngineRelays.h"
#include "FileDialogAnswer.h"
#include "Files.h"
#include "MainFrame.h"
#include "MainFrameProbe.h"
#include "SyntheticBoard.h"
#include "TempFolder.h"
#include "ThreadGate.h"
#include "UserActions.h"
#include "VideoFixtures.h"
#include "WindowFixtures.h"
#include "WindowReaders.h"
#include "WindowTest.h"

#include <cstring>
#include <filesystem>
#include <locale>
#include <map>
#include <mutex>
#include <opencv2/core/persistence.hpp>
#include <opencv2/videoio.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace focalith_test;
namespace fs = std::filesystem;

namespace {

double Number(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    EXPECT_TRUE(in && in.eof()) << "not a number: \"" << text << "\"";
    return value;
}

// Waits until the engine has no job and every report it made is handled.
bool WaitUntilEngineIdle(MainFrameProbe& probe) {
    const bool idle = WaitFor([&] { return !IntrinsicCalibratorProbe::Busy(probe.Calibrator()); });
    PumpEvents();
    return idle;
}

std::vector<wxWindow*> BrowseButtons(MainFrameProbe& probe) {
    return {probe.PrevButton(), probe.RemoveButton(), probe.NextButton()};
}

// Four views of the board through the small camera, rendered once for every test here.
const std::vector<cv::Mat>& FourViews() {
    static const std::vector<cv::Mat> views = BoardViews(SmallCamera(), 4);
    return views;
}

void PresentFourViews(MainFrameProbe& probe) {
    PresentPictures(probe, FourViews());
}

class Road : public WindowTest {
protected:
    TempFolder m_folder;
};

TEST_F(Road, StillImagesFromLoadingToTheSavedResult) {
    const CameraModel camera = SmallCamera();
    const std::vector<cv::Mat> views = BoardViews(camera, 8);
    const char* const names[] = {"view-0.png",
                                 "view-1.JPG",
                                 "view-2.jpeg",
                                 "no-board.png",
                                 "view-3.bmp",
                                 "view-4.tiff",
                                 "Kalibrierung-Stra\xC3\x9F"
                                 "e-05.png",
                                 "view-6.png",
                                 "view-7.Png"};
    const int kNoBoard = 3;
    std::vector<wxString> dropped;
    for (int i = 0, view = 0; i < 9; ++i) {
        const fs::path path = m_folder.Path() / names[i];
        WritePicture(path, i == kNoBoard ? Filled(640, 480, cv::Vec3b(70, 70, 70)) : views[view++]);
        dropped.push_back(WxPath(path));
    }

    CalibrationRelay relay;
    TestWindow window(true);
    MainFrameProbe& probe = window.probe;
    relay.Attach(window.frame);
    probe.Calibrator().observer = &relay;

    DropFiles(probe.Display(), dropped);
    ASSERT_EQ(Status(probe), "9 images loaded");
    ASSERT_EQ(probe.Shots().size(), 9u);
    EXPECT_EQ(probe.Field("Width [px]"), "640");
    EXPECT_EQ(probe.Field("FPS"), "0.000000");

    // Two radial coefficients, no tangential ones: the engine fixes k3, p1 and p2 at 0.
    probe.CoeffsChoice()->SetSelection(1);
    probe.IgnoreTangentCheck()->SetValue(true);
    wxWindow* const get = probe.GetCalibrationButton();
    wxWindow* const save = probe.SaveCalibrationButton();
    wxWindow* const gauge = probe.CalibGauge();
    const int saveTop = save->GetRect().GetTop();

    Click(get);
    EXPECT_FALSE(get->IsEnabled());
    EXPECT_FALSE(save->IsEnabled());
    ASSERT_TRUE(relay.gate.WaitUntilReached()); // the worker holds its first report
    PumpEvents();
    EXPECT_TRUE(gauge->IsShown());
    EXPECT_EQ(probe.CalibGauge()->GetValue(), 0);
    // The gauge takes a row between the two buttons.
    EXPECT_GE(gauge->GetRect().GetTop(), get->GetRect().GetBottom());
    EXPECT_GE(save->GetRect().GetTop(), gauge->GetRect().GetBottom());
    EXPECT_GT(save->GetRect().GetTop(), saveTop);
    relay.gate.Open();

    ASSERT_TRUE(WaitForCalibration(probe));
    EXPECT_EQ(Status(probe), "Calibration finished, used 8 images");
    EXPECT_FALSE(gauge->IsShown());
    EXPECT_EQ(save->GetRect().GetTop(), saveTop);
    EXPECT_TRUE(get->IsEnabled());
    EXPECT_TRUE(save->IsEnabled());
    EXPECT_TRUE(probe.Calibrated());

    const std::map<std::string, std::string> result = ResultTexts(probe);
    EXPECT_NEAR(Number(result.at("fx [px]")), camera.fx, 0.01 * camera.fx);
    EXPECT_NEAR(Number(result.at("x [px]")), camera.cx, 3.0);
    EXPECT_NEAR(Number(result.at("y [px]")), camera.cy, 3.0);
    EXPECT_EQ(result.at("p1"), "0.000000");
    EXPECT_EQ(result.at("p2"), "0.000000");
    EXPECT_EQ(result.at("k3"), "0.000000");
    EXPECT_EQ(result.at("k4"), "0");

    // Every shot on screen with its marker: the corner picture and green where the board was
    // found, the plain picture and red where not.
    probe.Slider()->SetValue(0);
    Scroll(probe.Slider(), wxEVT_SCROLL_THUMBTRACK);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(probe.Slider()->GetValue(), i);
        const Shot& shot = probe.Shots()[i];
        EXPECT_EQ(shot.index, i);
        EXPECT_EQ(shot.found, i != kNoBoard);
        EXPECT_EQ(Marker(probe), i != kNoBoard ? kMarkerFound : kMarkerNotFound);
        if (shot.found) {
            ASSERT_FALSE(shot.imageCorners.empty());
            EXPECT_GT(cv::norm(shot.imageCorners, shot.image, cv::NORM_L1), 0.0);
        }
        const cv::Mat& expected = shot.found ? shot.imageCorners : shot.image;
        const wxImage& image = wxVideoDisplayProbe(*probe.Display()).Image();
        ASSERT_EQ(image.GetWidth(), expected.cols);
        EXPECT_EQ(0, std::memcmp(image.GetData(), expected.data, expected.total() * 3));
        Click(probe.NextButton());
    }

    // Saved through the dialog, silently, with the engine's matrices.
    const fs::path file = m_folder.Path() / "camera.yml";
    AskedFileDialog asked;
    wxTEST_DIALOG(Click(save), FileDialogAnswer(asked, WxPath(file)));
    EXPECT_EQ(asked.parent, window.frame->GetHandle());
    EXPECT_EQ(asked.message, "Save the intrinsic data");
    EXPECT_EQ(asked.wildcard, "YML file (*.yml)|*.yml");
    EXPECT_EQ(asked.style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(asked.fileName, "");
    EXPECT_EQ(Status(probe), "Calibration finished, used 8 images");
    {
        cv::FileStorage storage(file.string(), cv::FileStorage::READ);
        ASSERT_TRUE(storage.isOpened());
        cv::Mat k, d;
        storage["IntrinsicMat"] >> k;
        storage["DistortionMat"] >> d;
        std::lock_guard<std::mutex> lock(probe.Calibrator().mutex);
        EXPECT_EQ(cv::norm(k, probe.Calibrator().cameraMatrix, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(d, probe.Calibrator().distCoeffs, cv::NORM_INF), 0.0);
        EXPECT_EQ(d.cols, 5);
    }

    // Removing the shot without a board keeps the result and the others' markers.
    probe.Slider()->SetValue(kNoBoard);
    Click(probe.RemoveButton());
    EXPECT_EQ(probe.Shots().size(), 8u);
    EXPECT_EQ(probe.Shots()[kNoBoard].index, kNoBoard + 1);
    EXPECT_EQ(Marker(probe), kMarkerFound);
    EXPECT_EQ(ResultTexts(probe), result);
}

// The distinct values of one coordinate of a view's board points, in ascending order.
std::vector<float> Distinct(const std::vector<cv::Point3f>& points, float cv::Point3f::*axis) {
    std::set<float> values;
    for (const cv::Point3f& point : points)
        values.insert(point.*axis);
    return std::vector<float>(values.begin(), values.end());
}

// "X [mm]" is the squares' extent along the board's x axis and "Y [mm]" along its y axis: with
// X != Y the board points' x values step by X and their y values by Y, in every view.
TEST_F(Road, GetCalibrationHandsTheSquareSizesInTheirOrder) {
    const float squareX = 30, squareY = 20;
    TestWindow window;
    MainFrameProbe& probe = window.probe;
    PresentFourViews(probe);
    probe.SquareXSpin()->SetValue(static_cast<int>(squareX));
    probe.SquareYSpin()->SetValue(static_cast<int>(squareY));
    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(WaitForCalibration(probe));
    ASSERT_TRUE(WaitUntilEngineIdle(probe));

    std::vector<std::vector<cv::Point3f>> boards;
    {
        std::lock_guard<std::mutex> lock(probe.Calibrator().mutex);
        boards = IntrinsicCalibratorProbe::ObjectPoints(probe.Calibrator());
    }
    ASSERT_EQ(boards.size(), FourViews().size());
    for (size_t view = 0; view < boards.size(); ++view) {
        SCOPED_TRACE(view);
        const std::vector<float> xs = Distinct(boards[view], &cv::Point3f::x);
        const std::vector<float> ys = Distinct(boards[view], &cv::Point3f::y);
        ASSERT_EQ(xs.size() * ys.size(), 54u) << "not a grid of 9 x 6 points";
        for (size_t i = 0; i < xs.size(); ++i)
            EXPECT_EQ(xs[i], i * squareX) << "x value " << i;
        for (size_t i = 0; i < ys.size(); ++i)
            EXPECT_EQ(ys[i], i * squareY) << "y value " << i;
        for (const cv::Point3f& point : boards[view])
            EXPECT_EQ(point.z, 0.0f);
    }
}

// Entry "k" of the radial choice has the engine estimate k radial coefficients: the first k of
// k1 ... k6 come back non-zero from views of a real board, the others at exactly 0; entries 4 to
// 6 take the fourteen-coefficient model.
TEST_F(Road, EachRadialEntryEstimatesAsManyRadialCoefficients) {
    // Where k1 ... k6 stand among the coefficients.
    const int radialColumns[] = {0, 1, 4, 5, 6, 7};
    struct RadialCase {
        const char* entry;
        int estimated;
        int columns;
    };
    const RadialCase cases[] = {
        {"1", 1, 5}, {"2", 2, 5}, {"3", 3, 5}, {"4", 4, 14}, {"5", 5, 14}, {"6", 6, 14},
    };
    for (const RadialCase& c : cases) {
        SCOPED_TRACE(c.entry);
        TestWindow window;
        MainFrameProbe& probe = window.probe;
        PresentFourViews(probe);
        ASSERT_TRUE(probe.CoeffsChoice()->SetStringSelection(c.entry));
        Click(probe.GetCalibrationButton());
        ASSERT_TRUE(WaitForCalibration(probe));
        ASSERT_TRUE(WaitUntilEngineIdle(probe));
        ASSERT_EQ(Status(probe), "Calibration finished, used 4 images");

        cv::Mat coeffs;
        {
            std::lock_guard<std::mutex> lock(probe.Calibrator().mutex);
            probe.Calibrator().distCoeffs.convertTo(coeffs, CV_64F);
        }
        ASSERT_EQ(coeffs.rows, 1);
        ASSERT_EQ(coeffs.cols, c.columns);
        for (int k = 0; k < 6; ++k) {
            const int column = radialColumns[k];
            if (column >= coeffs.cols)
                continue;
            const double value = coeffs.at<double>(0, column);
            if (k < c.estimated)
                EXPECT_NE(value, 0.0) << "k" << k + 1 << " was not estimated";
            else
                EXPECT_EQ(value, 0.0) << "k" << k + 1 << " was estimated";
        }
    }
}

TEST_F(Road, AVideoFromLoadingToTheCalibration) {
    const CameraModel camera = SmallCamera();
    const fs::path path = m_folder.Path() / "board.avi";
    const BoardVideo video = WriteBoardVideo(
        path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), camera, 4, 70, 20);

    VideoRelay relay;
    TestWindow window(true);
    MainFrameProbe& probe = window.probe;
    relay.Attach(window.frame, probe.Capture());
    relay.HoldAt(0, 1);
    probe.Analyser().observer = &relay;

    AskedFileDialog asked;
    wxTEST_DIALOG(ChooseMenuItem(probe.FileMenu(), "Load Video"),
                  FileDialogAnswer(asked, WxPath(path)));
    EXPECT_EQ(Status(probe), WxPath(path) + " video file loaded");
    EXPECT_FALSE(probe.GetCalibrationButton()->IsEnabled());
    for (wxWindow* button : BrowseButtons(probe))
        EXPECT_FALSE(button->IsEnabled());
    EXPECT_EQ(probe.Field("FPS"), ""); // shown with the frames

    ASSERT_TRUE(relay.Gate(0).WaitUntilReached());
    PumpEvents();
    EXPECT_TRUE(probe.VideoGauge()->IsShown());
    // The gauge takes a row between the picture and the slider.
    EXPECT_GE(probe.VideoGauge()->GetRect().GetTop(), probe.Display()->GetRect().GetBottom());
    EXPECT_GE(probe.Slider()->GetRect().GetTop(), probe.VideoGauge()->GetRect().GetBottom());
    relay.Gate(0).Open();

    ASSERT_TRUE(WaitFor([&] { return !Status(probe).StartsWith(WxPath(path)); }));
    EXPECT_EQ(Status(probe), "20 images loaded");
    EXPECT_FALSE(probe.VideoGauge()->IsShown());
    const std::vector<Shot>& shots = probe.Shots();
    ASSERT_EQ(shots.size(), 20u);
    for (size_t i = 1; i < shots.size(); ++i)
        EXPECT_GT(shots[i].index, shots[i - 1].index) << "not in video order";
    EXPECT_EQ(probe.Field("Width [px]"), "640");
    EXPECT_EQ(probe.Field("Height [px]"), "480");
    EXPECT_EQ(probe.Field("FPS"), "25.000000");
    EXPECT_TRUE(probe.GetCalibrationButton()->IsEnabled());
    for (wxWindow* button : BrowseButtons(probe))
        EXPECT_TRUE(button->IsEnabled());

    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(WaitForCalibration(probe));
    EXPECT_EQ(Status(probe), "Calibration finished, used 20 images");
    EXPECT_NEAR(Number(probe.Field("fx [px]")), camera.fx, 0.01 * camera.fx);
    EXPECT_EQ(Marker(probe), kMarkerFound);
}

// ---------------------------------------------------------------------------------------------
// A second video chosen while the first is analysed.

class SecondVideo : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        CameraModel camera;
        camera.size = {320, 240};
        camera.fx = camera.fy = 280;
        camera.cx = 160;
        camera.cy = 120;
        m_first = m_folder.Path() / "first.avi";
        m_firstVideo = WriteBoardVideo(
            m_first.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), camera, 3, 30, 10);
        camera.size = {160, 120};
        camera.fx = camera.fy = 140;
        camera.cx = 80;
        camera.cy = 60;
        m_second = m_folder.Path() / "second.avi";
        WriteBoardVideo(m_second.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), camera, 2,
                        30, 10);

        m_relay.Attach(m_window.frame, m_window.probe.Capture());
        m_window.probe.Analyser().observer = &m_relay;
        // The first run is held in its second pass once the first steady stretch is behind it
        // (so it has kept frames), until it is asked to stop.
        m_stopPosition = m_firstVideo.holds[1].first;
        m_relay.HoldAt(0, m_firstVideo.frames + m_stopPosition, &m_window.probe.Analyser());
        PresentPlainShots(m_window.probe, {{1, 2, 3}, {4, 5, 6}}, {16, 12});
        Choose(m_first);
        ASSERT_TRUE(m_relay.Gate(0).WaitUntilReached());
    }

    void Choose(const fs::path& video) {
        AskedFileDialog asked;
        wxTEST_DIALOG(ChooseMenuItem(m_window.probe.FileMenu(), "Load Video"),
                      FileDialogAnswer(asked, WxPath(video)));
    }

    TempFolder m_folder;
    fs::path m_first;
    fs::path m_second;
    BoardVideo m_firstVideo;
    int m_stopPosition = 0;
    VideoRelay m_relay;
    TestWindow m_window;
};

TEST_F(SecondVideo, StopsTheFirstAndPresentsOnlyTheSecondsFrames) {
    MainFrameProbe& probe = m_window.probe;
    m_relay.HoldAt(1, 1);
    Choose(m_second);
    // The first run was stopped and waited for before the second file was opened.
    EXPECT_EQ(m_relay.finished, 1);
    EXPECT_TRUE(m_relay.captureOpenAtFinish);
    EXPECT_EQ(Status(probe), WxPath(m_second) + " video file loaded");

    // The first run's finished report arrives while the second run works: it presents nothing.
    ASSERT_TRUE(m_relay.Gate(1).WaitUntilReached());
    PumpEvents();
    EXPECT_EQ(Status(probe), WxPath(m_second) + " video file loaded");
    ASSERT_EQ(probe.Shots().size(), 2u);
    EXPECT_EQ(probe.Shots()[0].image.size(), cv::Size(16, 12));
    EXPECT_EQ(ShownColour(probe), cv::Vec3b(1, 2, 3));
    EXPECT_FALSE(probe.GetCalibrationButton()->IsEnabled());
    EXPECT_TRUE(probe.VideoGauge()->IsShown()); // the second run's progress
    m_relay.Gate(1).Open();

    ASSERT_TRUE(WaitFor([&] { return !Status(probe).StartsWith(WxPath(m_second)); }));
    EXPECT_EQ(m_relay.finished, 2);
    EXPECT_TRUE(Status(probe).EndsWith(" images loaded")) << Status(probe);
    ASSERT_FALSE(probe.Shots().empty());
    for (const Shot& shot : probe.Shots())
        EXPECT_EQ(shot.image.size(), cv::Size(160, 120));
    EXPECT_EQ(probe.Field("Width [px]"), "160");
    EXPECT_FALSE(probe.VideoGauge()->IsShown());
}

TEST_F(SecondVideo, ThatFailsToOpenLetsTheStoppedRunPresentItsFrames) {
    MainFrameProbe& probe = m_window.probe;
    const fs::path broken = m_folder.Path() / "broken.avi";
    WriteFile(broken, "not a video");
    Choose(broken);
    EXPECT_EQ(m_relay.finished, 1);
    EXPECT_EQ(Status(probe), WxPath(broken) + " loading failed");
    EXPECT_FALSE(probe.Capture().isOpened());

    ASSERT_TRUE(WaitFor([&] { return Status(probe).EndsWith(" images loaded"); }));
    ASSERT_FALSE(probe.Shots().empty());
    for (const Shot& shot : probe.Shots()) {
        EXPECT_EQ(shot.image.size(), cv::Size(320, 240));
        EXPECT_LE(shot.index, m_stopPosition) << "a frame from after the stop";
    }
    EXPECT_EQ(Status(probe), std::to_string(probe.Shots().size()) + " images loaded");
    EXPECT_FALSE(probe.VideoGauge()->IsShown());
    EXPECT_TRUE(probe.GetCalibrationButton()->IsEnabled());
}

// ---------------------------------------------------------------------------------------------
// The user acts while a calibration job runs, and jobs the library refuses.

class DuringCalibration : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        m_relay.Attach(m_window.frame);
        m_window.probe.Calibrator().observer = &m_relay;
        PresentFourViews(m_window.probe);
    }

    CalibrationRelay m_relay;
    // For a second job: its own relay, and a gate for the engine's worker start hook. Both
    // outlive the window's worker.
    CalibrationRelay m_newerRelay;
    ThreadGate m_startGate{kGenerousTimeout};
    TestWindow m_window;
};

TEST_F(DuringCalibration, ANewListKeepsItsOwnPicturesAndAPressStartsNothing) {
    MainFrameProbe& probe = m_window.probe;
    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(m_relay.gate.WaitUntilReached());

    // A list of as many shots as the job's, presented while the job runs.
    const std::vector<cv::Vec3b> colours = {{9, 9, 9}, {19, 19, 19}, {29, 29, 29}, {39, 39, 39}};
    PresentPlainShots(probe, colours, {64, 48});
    EXPECT_TRUE(probe.GetCalibrationButton()->IsEnabled());
    Click(probe.GetCalibrationButton()); // the engine is busy: no second job
    EXPECT_FALSE(probe.GetCalibrationButton()->IsEnabled());
    EXPECT_FALSE(probe.SaveCalibrationButton()->IsEnabled());
    m_relay.gate.Open();

    ASSERT_TRUE(WaitForCalibration(probe));
    ASSERT_TRUE(WaitUntilEngineIdle(probe));
    EXPECT_EQ(m_relay.finished, 1);
    EXPECT_EQ(Status(probe), "Calibration finished, used 0 images");
    for (size_t i = 0; i < colours.size(); ++i) {
        const Shot& shot = probe.Shots()[i];
        EXPECT_FALSE(shot.found) << i;
        EXPECT_TRUE(shot.imageCorners.empty()) << i;
    }
    // Its shots carry no marker from the job that never looked at them ...
    EXPECT_EQ(Marker(probe), kMarkerNone);
    EXPECT_EQ(ShownColour(probe), colours[0]);
    Click(probe.NextButton());
    EXPECT_EQ(Marker(probe), kMarkerNone);
    // ... while the result fields and the save follow the engine.
    EXPECT_NEAR(Number(probe.Field("fx [px]")), SmallCamera().fx, 0.03 * SmallCamera().fx);
    EXPECT_TRUE(probe.SaveCalibrationButton()->IsEnabled());
    EXPECT_TRUE(probe.GetCalibrationButton()->IsEnabled());

    // A job on the new list marks it: no board anywhere, so every shot is red.
    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(WaitForCalibration(probe));
    ASSERT_TRUE(WaitUntilEngineIdle(probe));
    EXPECT_EQ(m_relay.finished, 2);
    EXPECT_EQ(Marker(probe), kMarkerNotFound);
}

TEST_F(DuringCalibration, ARemovedShotKeepsTheWindowsOwnPictures) {
    MainFrameProbe& probe = m_window.probe;
    m_relay.gate.Open(); // the first job runs through
    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(WaitForCalibration(probe));
    ASSERT_TRUE(WaitUntilEngineIdle(probe));
    ASSERT_EQ(Status(probe), "Calibration finished, used 4 images");
    const cv::Mat secondCorners = probe.Shots()[1].imageCorners;

    // The second job is held at its start; shot 0 goes meanwhile.
    CalibrationRelay held;
    held.Attach(m_window.frame);
    probe.Calibrator().observer = &held;
    probe.Shots()[2].found = false; // as if the first job had missed it
    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(held.gate.WaitUntilReached());
    probe.Slider()->SetValue(0);
    Click(probe.RemoveButton());
    ASSERT_EQ(probe.Shots().size(), 3u);
    held.gate.Open();

    ASSERT_TRUE(WaitForCalibration(probe));
    ASSERT_TRUE(WaitUntilEngineIdle(probe));
    probe.Calibrator().observer = &m_relay;
    // Nothing was copied back: the count is the window's own marks.
    EXPECT_EQ(Status(probe), "Calibration finished, used 2 images");
    EXPECT_FALSE(probe.Shots()[1].found);
    EXPECT_EQ(probe.Shots()[0].imageCorners.data, secondCorners.data);
    EXPECT_EQ(Marker(probe), kMarkerFound);
}

// A job that the library refuses (squares of 0 mm) says so and keeps the earlier result.
TEST_F(DuringCalibration, AJobTheLibraryRefusesSaysSoAndKeepsTheResult) {
    MainFrameProbe& probe = m_window.probe;
    m_relay.gate.Open();
    struct Step {
        int squareX;
        int squareY;
        bool fails;
    };
    // First a refused job before any result, then a good one, then a refused one again.
    const Step steps[] = {{0, 25, true}, {25, 25, false}, {25, 0, true}};
    std::map<std::string, std::string> shown = ResultTexts(probe);
    bool calibrated = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.squareX << " x " << step.squareY);
        probe.SquareXSpin()->SetValue(step.squareX);
        probe.SquareYSpin()->SetValue(step.squareY);
        probe.StatusBar()->SetStatusText("", 0);
        Click(probe.GetCalibrationButton());
        ASSERT_TRUE(WaitFor([&] { return !Status(probe).empty(); }));
        ASSERT_TRUE(WaitUntilEngineIdle(probe));
        EXPECT_TRUE(probe.GetCalibrationButton()->IsEnabled());
        EXPECT_TRUE(probe.SaveCalibrationButton()->IsEnabled());
        EXPECT_FALSE(probe.CalibGauge()->IsShown());
        if (step.fails) {
            EXPECT_TRUE(Status(probe).StartsWith("Sorry,")) << Status(probe);
            EXPECT_EQ(ResultTexts(probe), shown);
            EXPECT_EQ(probe.Calibrated(), calibrated);
            EXPECT_EQ(Marker(probe), calibrated ? kMarkerFound : kMarkerNone);
        } else {
            EXPECT_EQ(Status(probe), "Calibration finished, used 4 images");
            shown = ResultTexts(probe);
            EXPECT_NE(shown.at("fx [px]"), "");
            calibrated = true;
        }
    }
}

// The worker has made its finished report but not yet cleared its busy flag when the window
// handles that report and the user presses "Get Calibration": the engine starts nothing, and no
// report is due that would enable the buttons again.
TEST_F(DuringCalibration, APressTheEngineIgnoresAfterTheLastReportLeavesBothButtonsEnabled) {
    MainFrameProbe& probe = m_window.probe;
    m_relay.gate.Open();
    m_relay.holdAfterFinish = true;
    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(m_relay.afterFinishGate.WaitUntilReached());
    PumpEvents();
    ASSERT_EQ(Status(probe).ToStdString(), "Calibration finished, used 4 images");
    ASSERT_TRUE(IntrinsicCalibratorProbe::Busy(probe.Calibrator()));

    Click(probe.GetCalibrationButton());
    PumpEvents();
    EXPECT_EQ(m_relay.finished, 1);
    EXPECT_TRUE(probe.GetCalibrationButton()->IsEnabled())
        << "disabled by a press that started no job: no report will enable it";
    EXPECT_TRUE(probe.SaveCalibrationButton()->IsEnabled())
        << "disabled by a press that started no job: no report will enable it";
    EXPECT_EQ(Status(probe).ToStdString(), "Calibration finished, used 4 images");
    EXPECT_EQ(Marker(probe), kMarkerFound);

    // Once the worker is done, a press starts a job, which takes both buttons until its report.
    m_relay.afterFinishGate.Open();
    ASSERT_TRUE(WaitUntilEngineIdle(probe));
    probe.StatusBar()->SetStatusText("", 0);
    Click(probe.GetCalibrationButton());
    EXPECT_FALSE(probe.GetCalibrationButton()->IsEnabled());
    EXPECT_FALSE(probe.SaveCalibrationButton()->IsEnabled());
    ASSERT_TRUE(WaitForCalibration(probe));
    ASSERT_TRUE(WaitUntilEngineIdle(probe));
    EXPECT_EQ(m_relay.finished, 2);
    EXPECT_EQ(Status(probe).ToStdString(), "Calibration finished, used 4 images");
    EXPECT_TRUE(probe.GetCalibrationButton()->IsEnabled());
    EXPECT_TRUE(probe.SaveCalibrationButton()->IsEnabled());
}

// Where the newer job stands while the older job's reports are handled.
enum class NewerJobHeld { BeforeItTakesTheLock, InsideItsFirstReport };

class OlderJobsReports : public DuringCalibration,
                         public ::testing::WithParamInterface<NewerJobHeld> {};

// A job ends while a new list is on screen; its reports are still queued when "Get Calibration"
// starts a job on the new list. They must leave the window to the newer job, whose own report
// presents its result.
TEST_P(OlderJobsReports, ChangeNothingAndTheNewerJobPresentsItsOwnResult) {
    MainFrameProbe& probe = m_window.probe;
    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(m_relay.gate.WaitUntilReached());

    // As many shots as the older job's, with the board in three of them.
    const cv::Vec3b grey(70, 70, 70);
    PresentPictures(probe,
                    {Filled(640, 480, grey), FourViews()[0], FourViews()[1], FourViews()[2]});
    ASSERT_TRUE(probe.GetCalibrationButton()->IsEnabled());
    m_relay.gate.Open();
    ASSERT_TRUE(IntrinsicCalibratorProbe::WaitUntilIdle(probe.Calibrator(), kGenerousTimeout));

    // The newer job on the new list, held before it has examined a shot.
    probe.Calibrator().observer = &m_newerRelay;
    m_newerRelay.Attach(m_window.frame);
    ThreadGate& newerHold =
        GetParam() == NewerJobHeld::BeforeItTakesTheLock ? m_startGate : m_newerRelay.gate;
    if (GetParam() == NewerJobHeld::BeforeItTakesTheLock) {
        m_newerRelay.gate.Open();
        IntrinsicCalibratorProbe::SetTestHookBeforeJob(probe.Calibrator(),
                                                       [this] { m_startGate.Hold(); });
    }
    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(newerHold.WaitUntilReached());

    // Each report of the older job, and the newer job's first, finds the gauge as it was: shown
    // or not, and its value.
    using Gauge = std::pair<bool, int>;
    const auto gauge = [&] {
        return Gauge(probe.CalibGauge()->IsShown(), probe.CalibGauge()->GetValue());
    };
    const Gauge before = gauge();
    std::vector<Gauge> seen;
    auto record = [&](wxThreadEvent& event) {
        seen.push_back(gauge());
        event.Skip();
    };
    const wxEventType types[] = {wxEVT_CALIBRATION_PROGRESS, wxEVT_CALIBRATION_FINISHED};
    for (wxEventType type : types)
        m_window.frame->Bind(wxEventTypeTag<wxThreadEvent>(type), record);
    PumpEvents();
    for (wxEventType type : types)
        m_window.frame->Unbind(wxEventTypeTag<wxThreadEvent>(type), record);

    EXPECT_EQ(Status(probe).ToStdString(), "4 images loaded")
        << "the older job's report was presented";
    EXPECT_FALSE(probe.GetCalibrationButton()->IsEnabled()) << "enabled while a job runs";
    EXPECT_FALSE(probe.SaveCalibrationButton()->IsEnabled()) << "enabled while a job runs";
    EXPECT_FALSE(probe.Calibrated());
    for (size_t i = 0; i < probe.Shots().size(); ++i) {
        EXPECT_FALSE(probe.Shots()[i].found) << i;
        EXPECT_TRUE(probe.Shots()[i].imageCorners.empty()) << i;
    }
    EXPECT_EQ(Marker(probe), kMarkerNone);
    EXPECT_EQ(ShownColour(probe), grey);
    for (const auto& [label, text] : ResultTexts(probe))
        EXPECT_EQ(text, "") << label;
    // The older job's reports and the newer job's 0 % (made at its start, queued last).
    ASSERT_EQ(seen.size(), FourViews().size() + 3);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], before)
            << "the gauge as report " << i << " arrived: an older job's report moved it";
    EXPECT_TRUE(probe.CalibGauge()->IsShown());
    EXPECT_EQ(probe.CalibGauge()->GetValue(), 0);

    newerHold.Open();
    ASSERT_TRUE(WaitForCalibration(probe));
    ASSERT_TRUE(WaitUntilEngineIdle(probe));
    EXPECT_EQ(m_relay.finished, 1);
    EXPECT_EQ(m_newerRelay.finished, 1);
    EXPECT_EQ(Status(probe).ToStdString(), "Calibration finished, used 3 images");
    EXPECT_FALSE(probe.CalibGauge()->IsShown());
    EXPECT_TRUE(probe.GetCalibrationButton()->IsEnabled());
    EXPECT_TRUE(probe.SaveCalibrationButton()->IsEnabled());
    EXPECT_EQ(Marker(probe), kMarkerNotFound);
    EXPECT_EQ(ShownColour(probe), grey);
    for (int i = 1; i < 4; ++i) {
        Click(probe.NextButton());
        EXPECT_TRUE(probe.Shots()[i].found) << i;
        EXPECT_EQ(Marker(probe), kMarkerFound) << i;
    }
    EXPECT_NEAR(Number(probe.Field("fx [px]")), SmallCamera().fx, 0.03 * SmallCamera().fx);
}

INSTANTIATE_TEST_SUITE_P(NewerJob, OlderJobsReports,
                         ::testing::Values(NewerJobHeld::BeforeItTakesTheLock,
                                           NewerJobHeld::InsideItsFirstReport),
                         [](const ::testing::TestParamInfo<NewerJobHeld>& info) {
                             return info.param == NewerJobHeld::BeforeItTakesTheLock
                                        ? "BeforeItTakesTheLock"
                                        : "InsideItsFirstReport";
                         });

} // namespace
