#pragma once

// Files and windows that the window tests make for themselves.

#include "CameraFixtures.h"
#include "MainFrame.h"
#include "MainFrameProbe.h"
#include "SyntheticBoard.h"
#include "WindowTest.h"

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>
#include <wx/weakref.h>

namespace focalith_test {

// `count` views of the chessboard through `camera`, RGB.
inline std::vector<cv::Mat> BoardViews(const CameraModel& camera, int count) {
    std::vector<cv::Mat> views;
    for (const Shot& shot : RenderShots(BoardRenderer(camera), VariedPoses(count, camera)))
        views.push_back(shot.image);
    return views;
}

inline cv::Mat Filled(int width, int height, cv::Vec3b rgb) {
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(rgb[0], rgb[1], rgb[2]));
}

// colour(0) to colour(count - 1).
inline std::vector<cv::Vec3b> Colours(int count, cv::Vec3b (*colour)(int)) {
    std::vector<cv::Vec3b> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(colour(i));
    return colours;
}

// The shots of a list of pictures (RGB) as a load makes them: shot i has index i.
inline std::vector<Shot> ShotsOf(const std::vector<cv::Mat>& pictures) {
    std::vector<Shot> shots;
    for (const cv::Mat& picture : pictures) {
        Shot shot;
        shot.index = static_cast<int>(shots.size());
        shot.image = picture;
        shots.push_back(shot);
    }
    return shots;
}

// The shots of plain pictures, one per colour, as a load makes them.
inline std::vector<Shot> PlainShots(const std::vector<cv::Vec3b>& colours, cv::Size size) {
    std::vector<cv::Mat> pictures;
    for (const cv::Vec3b& colour : colours)
        pictures.push_back(Filled(size.width, size.height, colour));
    return ShotsOf(pictures);
}

// Presents a list of pictures (RGB) as a load would.
inline void PresentPictures(MainFrameProbe& probe, const std::vector<cv::Mat>& pictures) {
    probe.Shots() = ShotsOf(pictures);
    probe.PresentShots();
}

// Presents a list of plain pictures, one per colour, as a load would.
inline void PresentPlainShots(MainFrameProbe& probe, const std::vector<cv::Vec3b>& colours,
                              cv::Size size) {
    probe.Shots() = PlainShots(colours, size);
    probe.PresentShots();
}

// Writes an RGB picture; the format follows the name's suffix.
inline void WritePicture(const std::filesystem::path& path, const cv::Mat& rgb) {
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    ASSERT_TRUE(cv::imwrite(path.string(), bgr)) << path;
}

// The toolkit's string of a path (the tests' paths are UTF-8).
inline wxString WxPath(const std::filesystem::path& path) {
    return wxString::FromUTF8(path.string());
}

// A main window for one test, destroyed (and waited for, workers included) when the test ends.
// Declare the relays a test puts between the engines and the window before it, so that they
// outlive the window's workers.
class TestWindow {
public:
    explicit TestWindow(bool show = false) : frame(new MainFrame()), probe(*frame), m_alive(frame) {
        if (show)
            frame->Show();
    }
    ~TestWindow() {
        if (m_alive) {
            m_alive->Destroy();
            EXPECT_TRUE(WaitFor([&] { return !m_alive; })) << "the window was not destroyed";
        }
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    MainFrame* frame;
    MainFrameProbe probe;

private:
    wxWeakRef<wxWindow> m_alive;
};

} // namespace focalith_test
