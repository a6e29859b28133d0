// Times one calibration job through the engine against the same library calls in a plain loop
// on the same pictures. Usage: calibration_bench [views] [repetitions]

#include "BenchTiming.h"
#include "CameraFixtures.h"
#include "IntrinsicCalibrator.h"
#include "SyntheticBoard.h"

#include <cstdio>
#include <cstdlib>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The engine's work without the engine: deep copies, detection, refinement, drawing, calibration.
Times PlainLoop(const std::vector<Shot>& shots) {
    // The watch starts before the copies, so the plain loop pays for the same deep copies that
    // StartCalibration makes before its worker starts.
    const Stopwatch watch;
    std::vector<cv::Mat> pictures;
    for (const Shot& shot : shots) {
        cv::Mat copy;
        // A deep copy, because drawChessboardCorners below writes into the picture; drawing into
        // the shared shots would change what later repetitions and the engine see.
        shot.image.copyTo(copy);
        pictures.push_back(copy);
    }
    std::vector<std::vector<cv::Point3f>> objectPoints;
    std::vector<std::vector<cv::Point2f>> imagePoints;
    cv::Size size;
    for (cv::Mat& picture : pictures) {
        size = picture.size();
        cv::Mat grey;
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Point2f> corners;
        // 5 is the library's adaptive-threshold flag (1) with the quad filter (4), the same flags
        // the engine passes; the colour picture is searched and the grey one refined, as in the
        // engine.
        if (!cv::findChessboardCorners(picture, cv::Size(9, 6), corners, 5))
            continue;
        cv::cornerSubPix(
            grey, corners, cv::Size(11, 11), cv::Size(-1, -1),
            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.1));
        cv::drawChessboardCorners(picture, cv::Size(9, 6), corners, true);
        std::vector<cv::Point3f> board;
        // Same layout as the engine's board: x follows the corner's row and y its column, so k =
        // 10 gives (25, 25, 0).
        for (int k = 0; k < 54; ++k)
            board.emplace_back(static_cast<float>(k / 9) * 25.0f, static_cast<float>(k % 9) * 25.0f,
                               0.0f);
        objectPoints.push_back(board);
        imagePoints.push_back(corners);
    }
    cv::Mat camera = cv::Mat::zeros(3, 3, CV_32F), distortion;
    std::vector<cv::Mat> rotations, translations;
    // Flags 0 match the engine with three radial coefficients and tangential terms kept.
    cv::calibrateCamera(
        objectPoints, imagePoints, size, camera, distortion, rotations, translations, 0,
        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON));
    return watch.Elapsed();
}

Times EngineJob(IntrinsicCalibrator& engine, Waiter& waiter, const std::vector<Shot>& shots) {
    // The time covers the start on this thread, the worker's whole job and the handover of its
    // finished report.
    const Stopwatch watch;
    // Square sizes of 25 and three radial coefficients with tangential terms match the plain
    // loop's work.
    engine.StartCalibration(25, 25, false, 3, shots);
    waiter.Wait();
    return watch.Elapsed();
}

} // namespace

int main(int argc, char** argv) {
    const int views = argc > 1 ? std::atoi(argv[1]) : 20;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 15;

    const CameraModel camera = HighDefinitionCamera();
    BoardRenderer renderer(camera);
    RenderOptions options;
    options.blurSigma = 0.6;
    options.noiseSigma = 2.0;
    const std::vector<Shot> shots = RenderShots(renderer, VariedPoses(views, camera), options);

    IntrinsicCalibrator engine;
    Waiter waiter;
    // StartCalibration reports to the observer directly, so it must be set before the first job.
    engine.observer = &waiter;

    std::vector<Times> plain, job;
    // Alternate, so that a drift of the machine's speed touches both alike.
    for (int i = 0; i < repetitions; ++i) {
        plain.push_back(PlainLoop(shots));
        job.push_back(EngineJob(engine, waiter, shots));
    }
    std::printf("views %d (%dx%d), repetitions %d, medians\n", views, camera.size.width,
                camera.size.height, repetitions);
    // For example, a plain median of 2.0 s and an engine median of 2.1 s print ratio 1.0500 (+5.00
    // %).
    const auto line = [](const char* what, double plain, double engine) {
        std::printf("%-5s plain loop %.4f s  engine job %.4f s  ratio %.4f (%+.2f %%)\n", what,
                    plain, engine, engine / plain, (engine / plain - 1.0) * 100.0);
    };
    line("wall", Median(plain, &Times::wall), Median(job, &Times::wall));
    line("cpu", Median(plain, &Times::cpu), Median(job, &Times::cpu));
    return 0;
}
