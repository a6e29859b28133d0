#pragma once

#include "Shot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <thread>
#include <vector>

// Receives the reports of a video analysis, on the analyser's worker thread. An implementation
// must only pass the news on: asking the analyser to stop from inside a report would wait for the
// very thread that makes it.
class VideoAnalyserObserver {
public:
    virtual void OnVideoProgress(int percent) = 0;
    virtual void OnVideoFinished() = 0;
};

// One scored frame that passed the sample rule.
struct MotionSample {
    int32_t frameNumber; // the capture's position right after the frame was read
    int64_t score;       // mean summed channel difference per pixel against the previous scored
                         // frame, 0 to 99
};

// Orders samples by score, lowest first.
bool CompareMotion(const MotionSample& a, const MotionSample& b);

// Turns one opened video into at most 20 calibration shots: the frames that changed least against
// the frame ten positions earlier. Reads the video twice on a worker thread of its own, scoring in
// the first pass and collecting in the second.
class VideoAnalyser {
    friend class VideoAnalyserProbe;

public:
    VideoAnalyser();
    ~VideoAnalyser();
    VideoAnalyser(const VideoAnalyser&) = delete;
    VideoAnalyser& operator=(const VideoAnalyser&) = delete;

    // Waits for an earlier run to end by itself, then starts a new one on the caller's capture,
    // which the worker reads in place: nobody else may touch it until the run has ended.
    void StartAnalysis(cv::VideoCapture& capture);
    // Asks a running analysis to end before its next frame read and waits for it, finished report
    // included. Does nothing when no run has been started since the last stop.
    void StopAnalysis();

    // Result of the last run, in video order; read it only after that run's finished report.
    std::vector<Shot> shots;

private:
    std::unique_ptr<std::thread> worker;
    std::atomic<bool> stop;

public:
    VideoAnalyserObserver* observer;

private:
    void Run(cv::VideoCapture& capture);
    // The motion score of `frame` against `previous`, when both have the same size and type with
    // at least three 8-bit channels; otherwise false and `score` is left alone.
    static bool Score(const cv::Mat& frame, const cv::Mat& previous, int64_t& score);
};
