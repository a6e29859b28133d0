#pragma once

// Videos that the tests and the benchmark write at run time.

#include "SyntheticBoard.h"

#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// Positions (from 1, as the capture reports them after a read) of a stretch in which the board
// holds still.
struct Hold {
    int first;
    int last;
};

struct BoardVideo {
    std::vector<cv::Mat> pictures; // BGR, the board as it holds still, one per hold
    std::vector<Hold> holds;
    int frames = 0;
};

// Writes a video, through the library's FFmpeg back end, of the chessboard seen by `camera` in
// `poses.size()` varied poses: for each pose the board slides for `moveFrames` frames, then jumps
// to the pose and holds still for `holdFrames` frames. Throws when the video cannot be written.
BoardVideo WriteBoardVideo(const std::string& path, int fourcc, const CameraModel& camera,
                           int poses, int holdFrames, int moveFrames);

// Writes an MJPG video, through the library's FFmpeg back end, of `frames` frames of `size`:
// frame i is frame(i). Throws when the video cannot be written.
void WriteVideo(const std::string& path, cv::Size size, int frames,
                const std::function<cv::Mat(int)>& frame);
