#pragma once

// Renders pictures of the 9 x 6 calibration chessboard through a known camera, so that tests can
// compare what the engines find with the ground truth.

#include "Shot.h"

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

struct CameraModel {
    cv::Size size{1280, 720};
    double fx = 1000.0;
    double fy = 1000.0;
    double cx = 640.0;
    double cy = 360.0;
    double k1 = 0.0;
    double k2 = 0.0;
    double p1 = 0.0;
    double p2 = 0.0;
    double k3 = 0.0;

    cv::Mat Matrix() const;     // 3 x 3, CV_64F
    cv::Mat Distortion() const; // 1 x 5, CV_64F
};

// Board frame: inner corner (column c, row r) lies at (c * square, r * square, 0).
struct BoardPose {
    cv::Vec3d rvec;
    cv::Vec3d tvec;
};

struct RenderOptions {
    double square = 25.0;    // millimetres
    double blurSigma = 0.0;  // Gaussian blur in pixels, 0 for none
    double noiseSigma = 0.0; // additive Gaussian noise in grey levels, 0 for none
    uint64_t seed = 1;       // for the noise
};

class BoardRenderer {
public:
    explicit BoardRenderer(const CameraModel& camera, int supersample = 2);

    // An 8-bit RGB picture of the board seen from `pose`: black and white squares with a white
    // border on a dark grey background.
    cv::Mat Render(const BoardPose& pose, const RenderOptions& options = {}) const;

    // The 54 inner corners in pixels, row by row, as the library's corner search orders them
    // for this board.
    std::vector<cv::Point2f> Corners(const BoardPose& pose, double square = 25.0) const;

    const CameraModel& Camera() const { return camera_; }

private:
    CameraModel camera_;
    int supersample_;
    cv::Mat ideal_; // per supersample point: the undistorted normalised image coordinates
};

// `count` deterministic, varied poses (tilts up to about 35 degrees, the board spread over the
// picture) that keep the whole board inside the picture for this camera.
std::vector<BoardPose> VariedPoses(int count, const CameraModel& camera, double square = 25.0);

// Shots with index = position, as the window would hand them to the engine.
std::vector<Shot> RenderShots(const BoardRenderer& renderer, const std::vector<BoardPose>& poses,
                              const RenderOptions& options = {});
