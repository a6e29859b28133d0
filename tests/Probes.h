#pragma once

// Reach the engines' private state, which their owner never needs but the tests and the
// benchmarks check (each engine names its probe a friend). One probe per engine for every test
// program and benchmark: two classes of one name with different bodies in one program would
// break the one-definition rule without any tool saying so.

#include "IntrinsicCalibrator.h"
#include "VideoAnalyser.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

class IntrinsicCalibratorProbe {
public:
    static bool Busy(const IntrinsicCalibrator& engine) { return engine.busy; }
    // Read under the engine's lock.
    static const std::vector<std::vector<cv::Point3f>>& ObjectPoints(const IntrinsicCalibrator& e) {
        return e.objectPoints;
    }
    static const std::vector<std::vector<cv::Point2f>>& ImagePoints(const IntrinsicCalibrator& e) {
        return e.imagePoints;
    }
    static size_t ShotCount(const IntrinsicCalibrator& engine) { return engine.shots.size(); }
    static float SquareWidth(const IntrinsicCalibrator& engine) { return engine.squareWidth; }
    // The hook the worker calls before it takes the lock. Set it only while no job runs: the
    // worker reads it.
    static void SetTestHookBeforeJob(IntrinsicCalibrator& engine, std::function<void()> hook) {
        engine.testHookBeforeJob = std::move(hook);
    }
};

class VideoAnalyserProbe {
public:
    static bool StopRequested(const VideoAnalyser& analyser) { return analyser.stop; }
    static bool Score(const cv::Mat& frame, const cv::Mat& previous, int64_t& score) {
        return VideoAnalyser::Score(frame, previous, score);
    }
};
