/*
 * Builds the test cameras as plain value sets, with the distorted small camera built on top of the
 * undistorted one, and renders the small views only once per program.
 */
#include "CameraFixtures.h"

CameraModel SmallCamera() {
    CameraModel camera;
    camera.size = cv::Size(640, 480);
    camera.fx = 560.0;
    camera.fy = 560.0;
    camera.cx = 322.0;
    camera.cy = 236.0;
    return camera;
}

CameraModel SmallDistortedCamera() {
    CameraModel camera = SmallCamera();
    camera.k1 = -0.12;
    camera.k2 = 0.02;
    camera.p1 = 0.001;
    camera.p2 = -0.0015;
    return camera;
}

const SmallViewSet& SmallViews() {
    // A function-local static is initialised once, on the first call, even when several threads
    // race to it, and every later call returns the same views.
    static const SmallViewSet set = [] {
        SmallViewSet s;
        s.camera = SmallDistortedCamera();
        RenderOptions options;
        options.blurSigma = 0.5;
        options.noiseSigma = 1.5;
        options.seed = 11;
        s.shots = RenderShots(BoardRenderer(s.camera), VariedPoses(10, s.camera), options);
        return s;
    }();
    return set;
}

CameraModel HighDefinitionCamera() {
    CameraModel camera;
    camera.size = cv::Size(1280, 720);
    camera.fx = 1000.0;
    camera.fy = 1004.0;
    camera.cx = 645.0;
    camera.cy = 352.0;
    camera.k1 = -0.15;
    camera.k2 = 0.03;
    return camera;
}
