// The window controller: the media and result fields, the shot on screen, and closing while the
// engines work.

#include "MainFrame.h"
#include "CameraFixtures.h"
#include "EngineRelays.h"
#include "MainFrameProbe.h"
#include "SyntheticBoard.h"
#include "TempFolder.h"
#include "ThreadGate.h"
#include "UserActions.h"
#include "VideoFixtures.h"
#include "WindowFixtures.h"
#include "WindowReaders.h"
#include "WindowTest.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>
#include <wx/weakref.h>

using namespace focalith_test;

namespace {

// Shot i is filled with a colour of its own; its corner picture with another.
cv::Vec3b PlainColour(int i) {
    // Each channel moves by 10 per index, so shots 0 to 7 get distinct colours: shot 0 is (0, 100,
    // 200) and shot 7 is (70, 100, 130).
    return cv::Vec3b(10 * i, 100, 200 - 10 * i);
}
cv::Vec3b CornerColour(int i) {
    // The first channel is always 255, while the plain colours used here reach at most 70 there. A
    // shown corner picture therefore can never be mistaken for a plain shot.
    return cv::Vec3b(255, 5 * i, 0);
}

// Writes all three results under the engine's mutex, as a finished job would leave them. A reader
// holding that lock never sees a matrix from one result and a size from another.
void SetEngineResult(IntrinsicCalibrator& engine, const cv::Mat& camera, cv::Size pictures,
                     const cv::Mat& coeffs) {
    std::lock_guard<std::mutex> lock(engine.mutex);
    engine.cameraMatrix = camera;
    engine.imageSize = pictures;
    engine.distCoeffs = coeffs;
}

// Builds a pinhole matrix with zero skew. The conversion lets a case hand the window a
// single-precision matrix with the same values.
cv::Mat Camera(double fx, double fy, double cx, double cy, int type = CV_64F) {
    cv::Mat camera = (cv::Mat_<double>(3, 3) << fx, 0, cx, 0, fy, cy, 0, 0, 1);
    camera.convertTo(camera, type);
    return camera;
}

// The copy flag gives the matrix its own data, so it outlives the vector argument. The reshape
// turns the one-column matrix into a single row of N values.
cv::Mat Row(std::vector<double> values) {
    return cv::Mat(values, true).reshape(1, 1);
}

// Runs each case under the C locale and under a comma-decimal one: the texts must not change.
class ResultFields : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    // After installing the locale, formats 0.5 and requires "0,5" for the non-C parameter. A
    // system without that locale then fails here, instead of quietly rerunning the C case.
    void SetUp() override {
        WindowTest::SetUp();
        m_locale = std::make_unique<GlobalLocale>(GetParam());
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        if (std::string(GetParam()) != "C") {
            ASSERT_STREQ(text, "0,5") << "the comma-decimal locale is not in effect";
        }
    }
    // Drops the locale before the base teardown, so later tests run without it.
    void TearDown() override {
        m_locale.reset();
        WindowTest::TearDown();
    }

private:
    std::unique_ptr<GlobalLocale> m_locale;
};

struct ResultCase {
    const char* name;
    cv::Mat camera;
    cv::Size pictures;
    cv::Mat coeffs;
    int sensorWidth;
    std::vector<std::string> expected; // in the order of kResultLabels
};

// The expected focal length in mm is fx × sensor width / picture width: 1000 × 36 / 1920 = 18.75,
// 1000 × 36 / 640 = 56.25 and 1000 × 18 / 1920 = 9.375. The fy texts equal that value × picture
// height / 24, for example 18.75 × 1080 / 24 = 843.75.
TEST_P(ResultFields, ShowTheEngineResultWithTheSensorSize) {
    // K(1,1) differs from K(0,0): "fy [px]" comes from the focal length, not from K(1,1).
    const cv::Mat camera = Camera(1000, 1234, 960.5, 540.25);
    const cv::Mat five = Row({0.125, -0.25, 0.001, -0.002, 0.0625});
    // With five coefficients, the three distortion fields after them read a bare "0", not
    // "0.000000".
    const std::vector<std::string> fiveTexts = {"0.125000", "-0.250000", "0.001000", "-0.002000",
                                                "0.062500", "0",         "0",        "0"};
    // Appends the coefficient texts to the focal and centre texts, giving one list in label order.
    auto with = [](std::vector<std::string> focal, std::vector<std::string> coeffs) {
        focal.insert(focal.end(), coeffs.begin(), coeffs.end());
        return focal;
    };
    // The "rounding" case shows six-decimal rounding keeps the sign of a tiny negative
    // ("-0.000000") and carries 0.9999996 up to "1.000000". In the "single-precision" case, 960.5
    // and 540.25 are exact in float, so the texts match the double case. In "before any board", a
    // zero picture size turns the three derived focal fields into "n/a", while the centre still
    // reads from the zero matrix.
    const std::vector<ResultCase> cases = {
        {"1920 x 1080, 36 mm",
         camera,
         {1920, 1080},
         five,
         36,
         with({"18.750000", "1000.000000", "843.750000", "960.500000", "540.250000"}, fiveTexts)},
        {"640 x 480, 36 mm",
         camera,
         {640, 480},
         five,
         36,
         with({"56.250000", "1000.000000", "1125.000000", "960.500000", "540.250000"}, fiveTexts)},
        {"1920 x 1080, 18 mm",
         camera,
         {1920, 1080},
         five,
         18,
         with({"9.375000", "1000.000000", "421.875000", "960.500000", "540.250000"}, fiveTexts)},
        {"fourteen coefficients",
         camera,
         {1920, 1080},
         Row({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0, 0, 0, 0, 0, 0}),
         36,
         with({"18.750000", "1000.000000", "843.750000", "960.500000", "540.250000"},
              {"0.100000", "0.200000", "0.300000", "0.400000", "0.500000", "0.600000", "0.700000",
               "0.800000"})},
        {"rounding",
         camera,
         {1920, 1080},
         Row({-0.0000004, 0.9999996, -1.5, 2.0000004, 0}),
         36,
         with({"18.750000", "1000.000000", "843.750000", "960.500000", "540.250000"},
              {"-0.000000", "1.000000", "-1.500000", "2.000000", "0.000000", "0", "0", "0"})},
        {"single-precision matrix",
         Camera(1000, 1234, 960.5, 540.25, CV_32F),
         {1920, 1080},
         five,
         36,
         with({"18.750000", "1000.000000", "843.750000", "960.500000", "540.250000"}, fiveTexts)},
        // The engine before any job found a board: zeros in single precision, no picture size,
        // no coefficients (the distortion fields are then not written).
        {"before any board",
         cv::Mat::zeros(3, 3, CV_32F),
         {0, 0},
         cv::Mat(),
         36,
         with({"n/a", "n/a", "n/a", "0.000000", "0.000000"}, {"", "", "", "", "", "", "", ""})},
    };

    // A fresh window per case, so no field text can carry over from the previous case.
    for (const ResultCase& c : cases) {
        MainFrame* frame = new MainFrame();
        MainFrameProbe probe(*frame);
        SetEngineResult(probe.Calibrator(), c.camera, c.pictures, c.coeffs);
        // The result is only shown once the flag is set. The spin change is what makes the window
        // rewrite the fields from the engine.
        probe.Calibrated() = true;
        ChangeSpin(probe.SensorWidthSpin(), c.sensorWidth);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(probe.Field(kResultLabels[i]), c.expected[i])
                << c.name << ", " << kResultLabels[i];
        // Destroy defers the deletion, so the probe's reference is not used after this point.
        frame->Destroy();
    }
}

// Only the first shot's picture decides width and height: it is 1920 x 1080 while the second stays
// 640 x 480.
TEST_P(ResultFields, ShowTheMediaOfTheFirstShot) {
    struct FpsCase {
        float fps;
        const char* text;
    };
    // The FPS text is printed from a float: 29.97 becomes 29.969999, because the nearest float
    // lies just below it. 30000/1001 = 29.97003 prints as 29.970030.
    const FpsCase cases[] = {
        {0.0f, "0.000000"}, // no video was ever opened
        {25.0f, "25.000000"},
        {static_cast<float>(29.97), "29.969999"},
        {static_cast<float>(30000.0 / 1001.0), "29.970030"},
    };
    MainFrame* frame = new MainFrame();
    MainFrameProbe probe(*frame);
    for (const FpsCase& c : cases) {
        probe.VideoFps() = c.fps;
        probe.Shots() = PlainShots(Colours(2, PlainColour), {640, 480});
        probe.Shots()[0].image = Filled(1920, 1080, PlainColour(0));
        probe.PresentShots();
        EXPECT_EQ(probe.Field("Width [px]"), "1920");
        EXPECT_EQ(probe.Field("Height [px]"), "1080");
        EXPECT_EQ(probe.Field("FPS"), c.text);
    }
}

// Test names may hold only letters, digits and underscores. The locale name holds "." and "-", so
// it is mapped to "CommaDecimal".
INSTANTIATE_TEST_SUITE_P(Locales, ResultFields, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "C" ? "C" : "CommaDecimal";
                         });

class MainFrameTest : public WindowTest {};

// While no result is shown a sensor change leaves the fields empty and never waits for the
// engine's lock, which a running first job holds for its whole length.
TEST_F(MainFrameTest, ASensorChangeWithoutAResultTakesNoLock) {
    MainFrame* frame = new MainFrame();
    MainFrameProbe probe(*frame);
    // Reached once the job holds the lock.
    ThreadGate locked(kGenerousTimeout);
    std::atomic<bool> timedOut{false};
    // If a spin change below tried to take this mutex, the main thread would block and never reach
    // Open. Hold would then time out, set the flag and release the lock.
    std::thread job([&] {
        std::lock_guard<std::mutex> engineLock(probe.Calibrator().mutex);
        if (!locked.Hold())
            timedOut = true;
    });
    // Ensures the lock is really held before the sensor values change.
    EXPECT_TRUE(locked.WaitUntilReached());
    ChangeSpin(probe.SensorWidthSpin(), 18);
    ChangeSpin(probe.SensorHeightSpin(), 12);
    locked.Open();
    job.join();
    EXPECT_FALSE(timedOut) << "the sensor change waited for the engine's lock";
    // Calibrated was never set, so every result field must still be empty.
    for (const char* label : kResultLabels)
        EXPECT_EQ(probe.Field(label), "") << label;
}

TEST_F(MainFrameTest, PresentsANewListFromItsFirstShot) {
    MainFrame* frame = new MainFrame();
    frame->Show();
    MainFrameProbe probe(*frame);

    PresentPlainShots(probe, Colours(8, PlainColour), {64, 48});
    // The marker value 2 is the one the marker test shows for a list not yet flagged by a job.
    EXPECT_EQ(probe.State(), 2);
    EXPECT_FALSE(probe.Calibrated());
    EXPECT_EQ(Status(probe), "8 images loaded");
    EXPECT_EQ(probe.Slider()->GetMin(), 0);
    EXPECT_EQ(probe.Slider()->GetMax(), 7);
    EXPECT_EQ(probe.Slider()->GetValue(), 0);
    OnScreen shown = Shown(probe);
    EXPECT_EQ(shown.size, wxSize(64, 48));
    EXPECT_EQ(shown.pixel, PlainColour(0));
    EXPECT_EQ(shown.marker, 2);
    EXPECT_EQ(probe.Field("Width [px]"), "64");
    EXPECT_EQ(probe.Field("Height [px]"), "48");
    // The tooltip in the failure message names the button that stayed disabled.
    for (wxWindow* button :
         {static_cast<wxWindow*>(probe.GetCalibrationButton()),
          static_cast<wxWindow*>(probe.PrevButton()), static_cast<wxWindow*>(probe.RemoveButton()),
          static_cast<wxWindow*>(probe.NextButton())})
        EXPECT_TRUE(button->IsEnabled()) << button->GetToolTipText();
    EXPECT_FALSE(probe.SaveCalibrationButton()->IsEnabled());

    // As after a calibration: a result on screen, "Save Calibration" enabled, shot 5 selected.
    SetEngineResult(probe.Calibrator(), Camera(1000, 1000, 32, 24), {64, 48},
                    Row({0.1, 0.2, 0.3, 0.4, 0.5}));
    probe.Calibrated() = true;
    ChangeSpin(probe.SensorWidthSpin(), 36);
    ASSERT_EQ(probe.Field("k1"), "0.100000");
    probe.SaveCalibrationButton()->Enable();
    probe.Slider()->SetValue(5);

    // A shorter list whose first shot has another size and colour. The slider range, the picture
    // and the media fields must all follow the new list.
    probe.Shots() = PlainShots(Colours(3, PlainColour), {32, 24});
    probe.Shots()[0].image = Filled(32, 24, PlainColour(7));
    probe.PresentShots();
    EXPECT_FALSE(probe.Calibrated());
    EXPECT_EQ(Status(probe), "3 images loaded");
    EXPECT_EQ(probe.Slider()->GetMax(), 2);
    EXPECT_EQ(probe.Slider()->GetValue(), 0);
    shown = Shown(probe);
    EXPECT_EQ(shown.size, wxSize(32, 24));
    EXPECT_EQ(shown.pixel, PlainColour(7));
    EXPECT_EQ(shown.marker, 2);
    // Presenting a list resets Calibrated, so the previous k1 and the other result fields are
    // emptied.
    for (const char* label : kResultLabels)
        EXPECT_EQ(probe.Field(label), "") << label;
    EXPECT_EQ(probe.Field("Width [px]"), "32");
    // Presenting a list does not touch the save button; it keeps the state it had.
    EXPECT_TRUE(probe.SaveCalibrationButton()->IsEnabled());
}

TEST_F(MainFrameTest, ShowsTheSelectedShotWithItsMarker) {
    MainFrame* frame = new MainFrame();
    MainFrameProbe probe(*frame);
    PresentPlainShots(probe, Colours(4, PlainColour), {64, 48});
    for (int i = 0; i < 4; ++i)
        probe.Shots()[i].imageCorners = Filled(64, 48, CornerColour(i));

    struct MarkerCase {
        int position;
        bool found;
        bool marked;  // the list carries the found flags of a job that examined it
        bool corners; // the picture with the drawn corners, else the plain one
        int marker;
    };
    // The case table shows the split between the two flags. The picture follows the shot's found
    // flag alone: corners when found. The marker is 2 while the list is unmarked, otherwise 1 for
    // a found shot and 0 for one without corners. The last case revisits shot 1 with both flags
    // set, so each call reads the flags afresh.
    const MarkerCase cases[] = {
        {1, false, false, false, 2},
        {2, true, false, true, 2},
        {3, false, true, false, 0},
        {1, true, true, true, 1},
    };
    for (const MarkerCase& c : cases) {
        probe.Shots()[c.position].found = c.found;
        probe.Marked() = c.marked;
        probe.Slider()->SetValue(c.position);
        probe.ShowCurrentShot();
        const OnScreen shown = Shown(probe);
        EXPECT_EQ(shown.pixel, c.corners ? CornerColour(c.position) : PlainColour(c.position))
            << "shot " << c.position;
        EXPECT_EQ(shown.marker, c.marker) << "shot " << c.position;
    }
}

// A position that addresses no shot shows a black 50 x 50 picture without a disc.
TEST_F(MainFrameTest, ShowsThePlaceholderForAPositionWithoutAShot) {
    struct PlaceholderCase {
        const char* name;
        int shotsLeft; // after the list of eight was presented
        int position;
    };
    const PlaceholderCase cases[] = {
        {"nothing loaded yet", -1, 0},
        {"every shot removed", 0, 0},
        {"beyond a shorter list", 3, 6},
    };
    for (const PlaceholderCase& c : cases) {
        MainFrame* frame = new MainFrame();
        MainFrameProbe probe(*frame);
        if (c.shotsLeft >= 0) {
            PresentPlainShots(probe, Colours(8, PlainColour), {64, 48});
            // Set to show that a result on screen does not stop the placeholder.
            probe.Calibrated() = true;
            // Shrinking the list leaves the slider range at 0..7 from the eight presented.
            // Position 6 is therefore accepted, but addresses no shot in a list of three.
            probe.Shots().resize(c.shotsLeft);
        }
        probe.Slider()->SetValue(c.position);
        probe.ShowCurrentShot();
        const OnScreen shown = Shown(probe);
        EXPECT_EQ(shown.size, wxSize(50, 50)) << c.name;
        EXPECT_EQ(shown.pixel, cv::Vec3b(0, 0, 0)) << c.name;
        EXPECT_EQ(shown.marker, 2) << c.name;
        frame->Destroy();
    }
}

// The engines' reports reach the window only as thread events queued to it, in the order made,
// the progress ones with their percentage; the window's handler takes all four.
TEST_F(MainFrameTest, ReportsArriveAsQueuedThreadEvents) {
    MainFrame* frame = new MainFrame();
    std::vector<std::pair<wxEventType, int>> seen;
    // Records each event's type and, for progress events, its int payload. Skipping lets the same
    // event reach the window's own binding afterwards.
    auto record = [&](wxThreadEvent& event) {
        const bool progress = event.GetEventType() == wxEVT_VIDEO_PROGRESS ||
                              event.GetEventType() == wxEVT_CALIBRATION_PROGRESS;
        seen.emplace_back(event.GetEventType(), progress ? event.GetPayload<int>() : 0);
        event.Skip(); // on to the window's own handler
    };
    const wxEventType types[] = {wxEVT_VIDEO_PROGRESS, wxEVT_VIDEO_FINISHED,
                                 wxEVT_CALIBRATION_PROGRESS, wxEVT_CALIBRATION_FINISHED};
    for (wxEventType type : types)
        frame->Bind(wxEventTypeTag<wxThreadEvent>(type), record);

    // Calls the four report methods from another thread, in a fixed order.
    std::thread worker([frame] {
        frame->OnVideoProgress(42);
        frame->OnVideoFinished();
        frame->OnCalibrationProgress(-5);
        frame->OnCalibrationFinished();
    });
    worker.join();
    // Nothing can have been recorded yet: the reports were queued, not run on the worker.
    EXPECT_TRUE(seen.empty()) << "handled on the reporting thread";
    // Processing the queue delivers the four events in the order the worker made them. The
    // progress value -5 arrives unchanged.
    PumpEvents();
    const std::vector<std::pair<wxEventType, int>> expected = {
        {wxEVT_VIDEO_PROGRESS, 42},
        {wxEVT_VIDEO_FINISHED, 0},
        {wxEVT_CALIBRATION_PROGRESS, -5},
        {wxEVT_CALIBRATION_FINISHED, 0},
    };
    EXPECT_EQ(seen, expected);

    // With the recorder removed, HandleWindowEvent returns true only if the window itself binds
    // each type. The payload is set so a handler that reads an int finds one.
    for (wxEventType type : types)
        frame->Unbind(wxEventTypeTag<wxThreadEvent>(type), record);
    for (wxEventType type : types) {
        wxThreadEvent event(type);
        event.SetPayload(0);
        EXPECT_TRUE(frame->HandleWindowEvent(event)) << "no handler for event type " << type;
    }
}

TEST_F(MainFrameTest, ExitClosesAndDestroysTheWindow) {
    MainFrame* frame = new MainFrame();
    frame->Show();
    // The weak reference becomes null once the window is destroyed, so WaitFor can poll for the
    // deferred deletion.
    wxWeakRef<wxWindow> alive(frame);
    MainFrameProbe(*frame).FileMenu()->SendEvent(1000);
    EXPECT_TRUE(WaitFor([&] { return !alive; }));
}

// A window closed while a calibration runs goes only once the job has made its finished report.
TEST_F(MainFrameTest, ClosingWaitsForARunningCalibration) {
    const CameraModel camera = SmallCamera();
    const BoardRenderer renderer(camera);
    const std::vector<Shot> shots = RenderShots(renderer, VariedPoses(4, camera));

    MainFrame* frame = new MainFrame();
    frame->Show();
    MainFrameProbe probe(*frame);
    probe.Shots() = shots;
    probe.PresentShots();
    CalibrationRelay relay(frame);
    probe.Calibrator().observer = &relay;
    probe.Calibrator().StartCalibration(25, 25, false, 3, probe.Shots());
    // The relay's gate is reached once the running job reports to it, and it holds the job there.
    ASSERT_TRUE(relay.gate.WaitUntilReached());

    wxWindow* display = probe.Display();
    bool displayDestroyed = false;
    bool finishedBeforeDestruction = false;
    // Destroying the frame destroys the display child. Its destroy event is the moment to check
    // whether the job's finished report had already come.
    display->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        event.Skip();
        // Only the display's own destroy event counts.
        if (event.GetWindow() != display)
            return;
        displayDestroyed = true;
        finishedBeforeDestruction = relay.finished == 1;
    });
    wxWeakRef<wxWindow> alive(frame);
    EXPECT_TRUE(frame->Close(false)); // never vetoed
    EXPECT_TRUE(alive);               // the destruction is deferred
    EXPECT_EQ(relay.finished, 0);
    // Releases the held job. It can then finish and report, and only after that may the window be
    // destroyed.
    relay.gate.Open();
    ASSERT_TRUE(WaitFor([&] { return !alive; }));
    EXPECT_TRUE(displayDestroyed);
    EXPECT_TRUE(finishedBeforeDestruction);
}

// A window closed while a video is analysed stops the analysis and waits for its worker before
// it releases the video.
TEST_F(MainFrameTest, ClosingStopsARunningVideoAnalysisFirst) {
    const TempFolder folder;
    const std::filesystem::path video = folder.Path() / "moving.avi";
    // 200 frames of 160 x 120, with a white square moving right by one pixel a frame and wrapping
    // every 120 frames.
    WriteVideo(video.string(), {160, 120}, 200, [](int i) {
        cv::Mat frame(120, 160, CV_8UC3, cv::Scalar(40, 40, 40));
        cv::rectangle(frame, cv::Rect(i % 120, 30, 40, 40), cv::Scalar(255, 255, 255), cv::FILLED);
        return frame;
    });

    MainFrame* frame = new MainFrame();
    MainFrameProbe probe(*frame);
    ASSERT_TRUE(probe.Capture().open(video.string()));
    VideoRelay relay(frame, probe.Capture());
    relay.HoldAt(0, 1);
    probe.Analyser().observer = &relay;
    probe.Analyser().StartAnalysis(probe.Capture());
    // The worker is now held at the relay's first gate, partway through the analysis.
    ASSERT_TRUE(relay.Gate(0).WaitUntilReached());

    wxWeakRef<wxWindow> alive(frame);
    // The gate is opened before closing, so the worker can run on to its finished report while
    // Close waits for it.
    relay.Gate(0).Open();
    EXPECT_TRUE(frame->Close(false));
    // The close request itself waited for the worker, whose last act was its finished report,
    // made while the video was still open.
    EXPECT_EQ(relay.finished, 1);
    EXPECT_TRUE(relay.captureOpenAtFinish);
    EXPECT_FALSE(probe.Capture().isOpened());
    EXPECT_TRUE(WaitFor([&] { return !alive; }));
    // Still one after the window is gone, so stopping the analysis produces no second finished
    // report.
    EXPECT_EQ(relay.finished, 1);
}

} // namespace
