#pragma once

// Reach the engines' private state, which their owner never needs but the tests and the
// benchmarks check (each engine names its probe a friend). One probe per engine for every test
// program and benchmark: two classes of one name with different bodies in one program would
// break the one-definition rule without any tool saying so.

#include "IntrinsicCalibrator.h"
#include "VideoAnalyser.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <thread>
#include <utility>
#include <vector>

class IntrinsicCalibratorProbe {
public:
    static bool Busy(const IntrinsicCalibrator& engine) { return engine.busy; }
    // Whether the worker has cleared busy, after its finished report, within `bound`. It looks
    // without handling any event, so that the reports a window was sent stay queued.
    static bool WaitUntilIdle(const IntrinsicCalibrator& engine, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (Busy(engine)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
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
