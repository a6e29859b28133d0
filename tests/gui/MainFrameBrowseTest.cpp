// Browsing and removing shots, the progress gauges, saving and the About box.

#include "EngineRelays.h"
#include "FileDialogAnswer.h"
#include "GtkWindows.h"
#include "MainFrame.h"
#include "MainFrameProbe.h"
#include "TempFolder.h"
#include "UserActions.h"
#include "VideoFixtures.h"
#include "WindowFixtures.h"
#include "WindowReaders.h"
#include "WindowTest.h"
#include "wxVideoDisplayProbe.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace focalith_test;
namespace fs = std::filesystem;

namespace {

cv::Vec3b ShotColour(int i) {
    return cv::Vec3b(10 + 40 * i, 100, 200 - 30 * i);
}

// The index of the shot whose picture the image panel holds, or -1 for the black placeholder.
int ShownShot(MainFrameProbe& probe) {
    const OnScreen shown = Shown(probe);
    if (shown.size == wxSize(50, 50) && shown.pixel == cv::Vec3b(0, 0, 0) && shown.marker == 2)
        return -1;
    for (int i = 0; i < 8; ++i)
        if (shown.pixel == ShotColour(i))
            return i;
    ADD_FAILURE() << "the panel shows neither a shot nor the placeholder";
    return -2;
}

enum class Act { Previous, Next, Remove, Scroll };

struct BrowseCase {
    const char* name;
    int shots; // in the list presented first; -1: nothing was loaded
    int start; // the slider's position before the acts
    std::vector<Act> acts;
    int position;          // the slider's position afterwards
    std::vector<int> left; // the indices of the shots left
    int shown;             // the shot on screen, -1 for the placeholder
    // The shot at the start is on screen, zoomed and panned, before the acts: showing a shot
    // again fits it anew.
    bool zoomedFirst = false;
};

// Zooms the image panel in about a point and pans it, as the wheel and the middle button do.
void ZoomAndPan(wxWindow* display) {
    SendMouse(display, wxEVT_MOUSEWHEEL, {30, 20}, 120);
    SendMouse(display, wxEVT_MIDDLE_DOWN, {40, 40});
    SendMouse(display, wxEVT_MOTION, {70, 25});
    SendMouse(display, wxEVT_MIDDLE_UP, {70, 25});
}

class Browsing : public WindowTest {};

TEST_F(Browsing, MovesAndRemovesTheSelectedShot) {
    const BrowseCase cases[] = {
        {"previous on the first shot", 4, 0, {Act::Previous}, 0, {0, 1, 2, 3}, 0, true},
        {"previous", 4, 2, {Act::Previous}, 1, {0, 1, 2, 3}, 1},
        {"next", 4, 0, {Act::Next, Act::Next}, 2, {0, 1, 2, 3}, 2},
        {"next on the last shot", 4, 3, {Act::Next}, 3, {0, 1, 2, 3}, 3, true},
        {"the slider", 4, 2, {Act::Scroll}, 2, {0, 1, 2, 3}, 2},
        {"removing a middle shot shows the next", 4, 1, {Act::Remove}, 1, {0, 2, 3}, 2},
        {"removing the last shows the one before", 4, 3, {Act::Remove}, 2, {0, 1, 2}, 2},
        {"removing the second to last shows the last", 4, 2, {Act::Remove}, 2, {0, 1, 3}, 3},
        {"removing twice", 4, 0, {Act::Remove, Act::Remove}, 0, {2, 3}, 2},
        {"removing the only shot", 1, 0, {Act::Remove}, 0, {}, -1},
        {"browsing the emptied list",
         1,
         0,
         {Act::Remove, Act::Previous, Act::Next, Act::Remove, Act::Scroll},
         0,
         {},
         -1},
        {"the slider before anything was loaded", -1, 0, {Act::Scroll}, 0, {}, -1},
        {"browsing before anything was loaded",
         -1,
         0,
         {Act::Next, Act::Remove, Act::Previous},
         0,
         {},
         -1},
    };
    for (const BrowseCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        MainFrameProbe& probe = window.probe;
        if (c.shots >= 0)
            PresentPlainShots(probe, Colours(c.shots, ShotColour), {64, 48});
        probe.Slider()->SetValue(c.start);
        const wxVideoDisplayProbe view(*probe.Display());
        float fittedX = 0, fittedY = 0;
        if (c.zoomedFirst) {
            Scroll(probe.Slider(), wxEVT_SCROLL_CHANGED);
            ASSERT_EQ(ShownShot(probe), c.start);
            fittedX = view.OffsetX();
            fittedY = view.OffsetY();
            ZoomAndPan(probe.Display());
            ASSERT_NE(view.Zoom(), 1.0f);
            ASSERT_NE(view.OffsetX(), fittedX);
            ASSERT_NE(view.OffsetY(), fittedY);
        }
        for (Act act : c.acts) {
            switch (act) {
            case Act::Previous:
                Click(probe.PrevButton());
                break;
            case Act::Next:
                Click(probe.NextButton());
                break;
            case Act::Remove:
                Click(probe.RemoveButton());
                break;
            case Act::Scroll:
                Scroll(probe.Slider(), wxEVT_SCROLL_CHANGED);
                break;
            }
        }
        EXPECT_EQ(probe.Slider()->GetValue(), c.position);
        std::vector<int> left;
        for (const Shot& shot : probe.Shots())
            left.push_back(shot.index);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(ShownShot(probe), c.shown);
        if (c.zoomedFirst) {
            EXPECT_FLOAT_EQ(view.Zoom(), 1.0f) << "the zoom made on the shot stayed";
            EXPECT_FLOAT_EQ(view.OffsetX(), fittedX) << "the pan made on the shot stayed";
            EXPECT_FLOAT_EQ(view.OffsetY(), fittedY) << "the pan made on the shot stayed";
        }
        if (!c.left.empty()) {
            EXPECT_EQ(probe.Slider()->GetMin(), 0);
            EXPECT_EQ(probe.Slider()->GetMax(), static_cast<int>(c.left.size()) - 1);
        }
        // Removal leaves the state and the buttons as they were.
        EXPECT_EQ(probe.State(), c.shots >= 0 ? 2 : 0);
        EXPECT_EQ(probe.RemoveButton()->IsEnabled(), c.shots >= 0);
    }
}

// A progress event shows its gauge (the first one) and sets its value, held within 0 to 100; a
// video analysis that kept no frame empties the list and says so.
TEST_F(Browsing, ProgressEventsFillTheGauges) {
    TestWindow window(true);
    MainFrameProbe& probe = window.probe;
    PresentPlainShots(probe, Colours(2, ShotColour), {64, 48});

    struct ProgressCase {
        wxEventType type;
        int percent;
        wxGauge* gauge;
        int value;
    };
    const ProgressCase cases[] = {
        {wxEVT_VIDEO_PROGRESS, 42, probe.VideoGauge(), 42},
        {wxEVT_VIDEO_PROGRESS, 150, probe.VideoGauge(), 100},
        {wxEVT_VIDEO_PROGRESS, -5, probe.VideoGauge(), 0},
        {wxEVT_CALIBRATION_PROGRESS, -3, probe.CalibGauge(), 0},
        {wxEVT_CALIBRATION_PROGRESS, 250, probe.CalibGauge(), 100},
        {wxEVT_CALIBRATION_PROGRESS, 60, probe.CalibGauge(), 60},
    };
    for (const ProgressCase& c : cases) {
        wxThreadEvent event(c.type);
        event.SetPayload(c.percent);
        window.frame->HandleWindowEvent(event);
        EXPECT_TRUE(c.gauge->IsShown()) << c.percent;
        EXPECT_EQ(c.gauge->GetValue(), c.value) << c.percent;
    }

    wxThreadEvent finished(wxEVT_VIDEO_FINISHED);
    window.frame->HandleWindowEvent(finished);
    EXPECT_FALSE(probe.VideoGauge()->IsShown());
    EXPECT_EQ(Status(probe), "Sorry, unable to found any stable regions in the video");
    EXPECT_TRUE(probe.Shots().empty());
    EXPECT_EQ(probe.State(), 2);
    EXPECT_EQ(ShownShot(probe), 0); // until the slider moves
    Scroll(probe.Slider(), wxEVT_SCROLL_THUMBTRACK);
    EXPECT_EQ(ShownShot(probe), -1);
}

// The reports of a video run that a later run has replaced never reach the gauge. The runs
// report different values (videos of 50 and of 5 frames); the first run's reports are still
// queued when the second video is chosen.
TEST_F(Browsing, TheVideoGaugeShowsOnlyTheLatestRun) {
    const TempFolder folder;
    const fs::path first = folder.Path() / "first.avi";
    const fs::path second = folder.Path() / "second.avi";
    const auto grey = [](int) { return cv::Mat(48, 64, CV_8UC3, cv::Scalar(90, 90, 90)); };
    WriteVideo(first.string(), {64, 48}, 50, grey);
    WriteVideo(second.string(), {64, 48}, 5, grey);
    const int secondRunsFirstReport = 10; // position 1 of 5 frames, of the first pass's 50

    VideoRelay relay;
    TestWindow window;
    MainFrameProbe& probe = window.probe;
    relay.Attach(window.frame, probe.Capture());
    probe.Analyser().observer = &relay;
    relay.HoldAt(0, 3, &probe.Analyser()); // until the second choice stops it
    relay.HoldAt(1, 1);
    probe.LoadVideo(first.string());
    ASSERT_TRUE(relay.Gate(0).WaitUntilReached());
    probe.LoadVideo(second.string());
    ASSERT_TRUE(relay.Gate(1).WaitUntilReached());

    // The gauge as the user sees it after each event: its state before the next one, and at the
    // end.
    std::vector<std::pair<bool, int>> seen;
    const auto record = [&](wxThreadEvent& event) {
        seen.emplace_back(probe.VideoGauge()->IsShown(), probe.VideoGauge()->GetValue());
        event.Skip(); // on to the window's own handler
    };
    for (wxEventType type : {wxEVT_VIDEO_PROGRESS, wxEVT_VIDEO_FINISHED})
        window.frame->Bind(wxEventTypeTag<wxThreadEvent>(type), record);
    PumpEvents();
    for (wxEventType type : {wxEVT_VIDEO_PROGRESS, wxEVT_VIDEO_FINISHED})
        window.frame->Unbind(wxEventTypeTag<wxThreadEvent>(type), record);
    seen.emplace_back(probe.VideoGauge()->IsShown(), probe.VideoGauge()->GetValue());
    seen.erase(seen.begin());

    ASSERT_EQ(seen.size(), 5u) << "the first run's three reports and its finished report, then the "
                                  "second run's first report";
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].first) {
            EXPECT_EQ(seen[i].second, secondRunsFirstReport)
                << "after event " << i << " the gauge shows a report of the replaced run";
        }
    }
    EXPECT_TRUE(seen.back().first);

    relay.Gate(1).Open();
    ASSERT_TRUE(WaitFor([&] { return relay.finished == 2; }));
    PumpEvents();
    EXPECT_FALSE(probe.VideoGauge()->IsShown());
    EXPECT_EQ(Status(probe), "Sorry, unable to found any stable regions in the video");
}

// After a calibration every shot shows its marker; a list presented afterwards shows none until
// a job has examined it, on every shot the user browses to, not only on the first one.
TEST_F(Browsing, ANewListAfterACalibrationShowsNoMarkers) {
    TestWindow window;
    MainFrameProbe& probe = window.probe;
    PresentPictures(probe, BoardViews(SmallCamera(), 4));
    Click(probe.GetCalibrationButton());
    ASSERT_TRUE(WaitForCalibration(probe));
    ASSERT_EQ(Status(probe), "Calibration finished, used 4 images");
    Click(probe.NextButton());
    ASSERT_EQ(Marker(probe), kMarkerFound);

    PresentPlainShots(probe, Colours(3, ShotColour), {64, 48});
    EXPECT_EQ(Marker(probe), kMarkerNone);
    for (int next = 1; next <= 2; ++next) {
        Click(probe.NextButton());
        EXPECT_EQ(ShownShot(probe), next);
        EXPECT_EQ(Marker(probe), kMarkerNone)
            << "shot " << next << " of the new list shows a marker";
    }
}

// Before anything was loaded neither button does anything, although a handler is reached.
TEST_F(Browsing, TheCalibrationButtonsDoNothingBeforeALoad) {
    TestWindow window;
    MainFrameProbe& probe = window.probe;
    Click(probe.GetCalibrationButton()); // the global dialog guard fails the test on a dialog
    Click(probe.SaveCalibrationButton());
    PumpEvents();
    EXPECT_FALSE(probe.CalibGauge()->IsShown());
    EXPECT_EQ(Status(probe), "");
    EXPECT_FALSE(probe.Calibrated());
}

struct SaveCase {
    const char* name;
    std::string file;  // below the test's folder
    int answer;        // of the dialog
    bool removeFolder; // the file's folder goes while the dialog is open
    bool written;
    bool reportsFailure;
};

TEST_F(Browsing, SavingTellsOnlyAFailure) {
    const SaveCase cases[] = {
        {"written", "camera.yml", wxID_OK, false, true, false},
        {"cancelled", "cancelled.yml", wxID_CANCEL, false, false, false},
        {"into a folder that is gone", "gone/camera.yml", wxID_OK, true, false, true},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        const fs::path file = folder.Path() / c.file;
        fs::create_directories(file.parent_path());
        TestWindow window;
        MainFrameProbe& probe = window.probe;
        PresentPlainShots(probe, Colours(1, ShotColour), {64, 48});
        probe.StatusBar()->SetStatusText("before", 0);

        AskedFileDialog asked;
        const auto removeFolder = [&] {
            if (c.removeFolder)
                fs::remove_all(file.parent_path());
        };
        wxTEST_DIALOG(Click(probe.SaveCalibrationButton()),
                      FileDialogAnswer(asked, WxPath(file), c.answer, removeFolder));
        EXPECT_EQ(asked.shown, 1);
        EXPECT_EQ(fs::exists(file), c.written);
        EXPECT_EQ(Status(probe),
                  c.reportsFailure ? WxPath(file) + " saving failed" : wxString("before"));
    }
}

TEST_F(Browsing, AboutShowsTheStandardBoxWithoutAParent) {
#ifndef __WXGTK__
    GTEST_SKIP() << "reads GTK's own About dialog";
#else
    TestWindow window(true);
    struct CloseAtEnd {
        ~CloseAtEnd() {
            CloseAboutBoxes();
            PumpEvents();
        }
    } closeAtEnd;
    ASSERT_TRUE(OpenAboutBoxes().empty());
    ChooseMenuItem(window.probe.HelpMenu(), "About");
    const std::vector<GtkAboutBox> boxes = OpenAboutBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].name, "Focalith");
    EXPECT_EQ(boxes[0].version, "1.0");
    EXPECT_EQ(boxes[0].comments,
              "This program allows you to estimate instrinsic parameters of the camera by using "
              "shots that contains calibration checkerboard. Series of images or single video "
              "file can be used.");
    EXPECT_FALSE(boxes[0].hasParent);
    EXPECT_TRUE(boxes[0].visible);
    CloseAboutBoxes();
    PumpEvents();
    EXPECT_TRUE(OpenAboutBoxes().empty());
#endif
}

} // namespace
