#pragma once

#include "Shot.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

// Receives the reports of a calibration job. The per-shot progress reports arrive on the worker
// while it holds the engine's mutex, so an implementation must only pass the news on: it must not
// call into the engine or take its lock.
class IntrinsicCalibratorObserver {
public:
    virtual void OnCalibrationProgress(int percent) = 0;
    virtual void OnCalibrationFinished() = 0;
};

// Detects a 9 x 6 chessboard in a list of shots and calibrates the camera from them, on a worker
// thread of its own. One StartCalibration makes one job; the owner reads the results under
// `mutex` after the finished report.
class IntrinsicCalibrator {
    friend class IntrinsicCalibratorProbe;

public:
    IntrinsicCalibrator();
    ~IntrinsicCalibrator();
    IntrinsicCalibrator(const IntrinsicCalibrator&) = delete;
    IntrinsicCalibrator& operator=(const IntrinsicCalibrator&) = delete;

    // Ignored while a job runs. Reports 0 % on the calling thread, copies the pictures and starts
    // the worker. Answers whether it made a job (whose finished report then follows), so that
    // the owner knows which list the next results belong to.
    bool StartCalibration(int squareX, int squareY, bool ignoreTangent, int radialCoeffs,
                          const std::vector<Shot>& source);
    // Hands the annotated pictures and found flags of the last job back, paired by position; only
    // when `target` has as many shots as the job had, and at least one.
    void GetShots(std::vector<Shot>& target);
    // Writes "IntrinsicMat" and "DistortionMat" to exactly the file named; the format follows
    // the name's extension (gzip for a name ending in ".gz"). Answers whether the whole file was
    // written; on any failure an existing file is left as it was (see SafeSave.h).
    bool SaveCalibration(std::string fileName);

private:
    int boardWidth;
    int boardHeight;
    float squareWidth;
    float squareHeight;
    std::vector<std::vector<cv::Point3f>> objectPoints;
    std::vector<std::vector<cv::Point2f>> imagePoints;

public:
    cv::Size imageSize;
    cv::Mat cameraMatrix;
    cv::Mat distCoeffs;

private:
    bool ignoreTangent;
    int radialCoeffs;

public:
    IntrinsicCalibratorObserver* observer;

private:
    std::atomic<bool> busy;
    std::unique_ptr<std::thread> worker;
    std::vector<Shot> shots;

public:
    std::mutex mutex;

    // Whether the last job ended in a library error; guarded by `mutex`. The matrices and
    // `imageSize` then keep what they held before that job.
    bool lastJobFailed;

private:
    // Test seam, empty in the program: the worker calls it before it takes the lock, so that a
    // test can hold a job that has started but not yet begun its work.
    std::function<void()> testHookBeforeJob;

    void Run();
    bool AddImage(cv::Mat& picture);
    unsigned int Calibrate();
};
