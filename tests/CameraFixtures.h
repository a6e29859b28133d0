#pragma once

// The cameras, and the views through them, that the tests and the benchmarks calibrate.

#include "Shot.h"
#include "SyntheticBoard.h"

#include <vector>

// 640 x 480 without distortion: pictures and jobs small enough for tests that need a board the
// engines find and a result near the truth, quickly.
CameraModel SmallCamera();

// SmallCamera() with visible radial and tangential distortion.
CameraModel SmallDistortedCamera();

struct SmallViewSet {
    CameraModel camera; // SmallDistortedCamera()
    std::vector<Shot> shots;
};

// Ten varied views of the board through SmallDistortedCamera(), slightly blurred and noisy as a
// real camera's; shot i has index i. Rendered once per program.
const SmallViewSet& SmallViews();

// 1280 x 720 with radial distortion and a principal point off the centre.
CameraModel HighDefinitionCamera();
