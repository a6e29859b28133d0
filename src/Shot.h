#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

// One calibration picture as it travels between the window and the engines. Copies share their
// pixels; only the calibration engine makes deep copies, because it draws into them.
struct Shot {
    int32_t index = 0;    // frame position in the video, or position in the chosen image list
    bool found = false;   // chessboard found by the last calibration
    cv::Mat image;        // 8-bit, three channels, RGB order
    cv::Mat imageCorners; // copy of image with the detected corners drawn; empty until calibrated
};
