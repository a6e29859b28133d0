#pragma once

// What the main window shows, read the same way by every window test: the status line, the
// picture and marker on the image panel, and the result fields.

#include "MainFrameProbe.h"
#include "WindowTest.h"
#include "wxVideoDisplayProbe.h"

#include <map>
#include <opencv2/core.hpp>
#include <string>

namespace focalith_test {

inline wxString Status(MainFrameProbe& probe) {
    return probe.StatusBar()->GetStatusText(0);
}

// Waits until the window has handled a calibration's finished report.
inline bool WaitForCalibration(MainFrameProbe& probe) {
    return WaitFor([&] { return Status(probe).StartsWith("Calibration finished, used "); });
}

// The marker of the image panel: 0 red, 1 green, 2 none.
inline int Marker(MainFrameProbe& probe) {
    return wxVideoDisplayProbe(*probe.Display()).Marker();
}

// The colour of the first pixel of what the image panel holds.
inline cv::Vec3b ShownColour(MainFrameProbe& probe) {
    const unsigned char* data = wxVideoDisplayProbe(*probe.Display()).Image().GetData();
    return cv::Vec3b(data[0], data[1], data[2]);
}

// What the image panel holds now: its picture's size and first pixel, and its marker.
struct OnScreen {
    wxSize size;
    cv::Vec3b pixel;
    int marker;
};

inline OnScreen Shown(MainFrameProbe& probe) {
    return {wxVideoDisplayProbe(*probe.Display()).Image().GetSize(), ShownColour(probe),
            Marker(probe)};
}

// The thirteen result fields, in the order in which the window fills them.
constexpr const char* kResultLabels[] = {"f [mm]", "fx [px]", "fy [px]", "x [px]", "y [px]",
                                         "k1",     "k2",      "p1",      "p2",     "k3",
                                         "k4",     "k5",      "k6"};

// The result fields' texts, by label.
inline std::map<std::string, std::string> ResultTexts(MainFrameProbe& probe) {
    std::map<std::string, std::string> texts;
    for (const char* label : kResultLabels)
        texts[label] = probe.Field(label);
    return texts;
}

} // namespace focalith_test
