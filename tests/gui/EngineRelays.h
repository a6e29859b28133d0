#pragma once

// Observers that stand between an engine and the window in the window tests: they pass every
// report on as it would reach the window directly, and can hold the engine's worker inside one
// report, so that a test knows where a job or a run stands while it acts on the window.

#include "IntrinsicCalibrator.h"
#include "VideoAnalyser.h"
#include "WindowTest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <opencv2/videoio.hpp>
#include <thread>
#include <utility>

// Reads the analyser's stop flag (the class names it a friend).
class VideoAnalyserProbe {
public:
    static bool StopRequested(const VideoAnalyser& analyser) { return analyser.stop; }
};

// Reads the engine's busy flag and sets the hook its worker calls before it takes the lock (the
// class names it a friend). Set the hook only while no job runs: the worker reads it.
class IntrinsicCalibratorProbe {
public:
    static bool Busy(const IntrinsicCalibrator& engine) { return engine.busy; }
    static void SetWorkerStartHook(IntrinsicCalibrator& engine, std::function<void()> hook) {
        engine.testHookBeforeJob = std::move(hook);
    }
};

namespace focalith_test {

// Holds one worker report until the test lets it go (or, given an analyser, until that
// analyser is asked to stop). Reports made on the GUI thread pass at once.
class WorkerGate {
public:
    void PassOrWait(const VideoAnalyser* releasedByStopOf = nullptr) {
        if (std::this_thread::get_id() == m_gui)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_reached)
            return;
        m_reached = true;
        m_changed.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + kGenerousTimeout;
        while (!m_open && std::chrono::steady_clock::now() < deadline) {
            if (releasedByStopOf != nullptr && VideoAnalyserProbe::StopRequested(*releasedByStopOf))
                return;
            m_changed.wait_for(lock, std::chrono::milliseconds(2));
        }
    }
    bool WaitUntilReached() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kGenerousTimeout, [&] { return m_reached; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    const std::thread::id m_gui = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

// Holds the first report that a calibration worker makes, before it is passed on; with
// holdAfterFinish set, also holds the worker after its first finished report was passed on,
// where the engine has not yet cleared its busy flag. Declare it before the window it serves
// (and attach it afterwards), so that it outlives the window's worker.
class CalibrationRelay : public IntrinsicCalibratorObserver {
public:
    CalibrationRelay() = default;
    explicit CalibrationRelay(IntrinsicCalibratorObserver* window) : m_window(window) {}
    void Attach(IntrinsicCalibratorObserver* window) { m_window = window; }

    void OnCalibrationProgress(int percent) override {
        gate.PassOrWait();
        m_window->OnCalibrationProgress(percent);
    }
    void OnCalibrationFinished() override {
        ++finished;
        m_window->OnCalibrationFinished();
        if (holdAfterFinish)
            afterFinishGate.PassOrWait();
    }

    WorkerGate gate;
    std::atomic<bool> holdAfterFinish{false};
    WorkerGate afterFinishGate;
    std::atomic<int> finished{0};

private:
    IntrinsicCalibratorObserver* m_window = nullptr;
};

// Can hold each of the first two runs of the analyser (runs counted from 0 by their finished
// reports) inside one of its progress reports (counted from 1 over both passes: a video of n
// frames makes reports 1 to n in its first pass), after that report was passed on.
class VideoRelay : public VideoAnalyserObserver {
public:
    VideoRelay() = default;
    VideoRelay(VideoAnalyserObserver* window, cv::VideoCapture& capture) {
        Attach(window, capture);
    }
    void Attach(VideoAnalyserObserver* window, cv::VideoCapture& capture) {
        m_window = window;
        m_capture = &capture;
    }

    // Set before the run starts. With an analyser, its stop request lets the worker go too.
    void HoldAt(int run, int report, const VideoAnalyser* releasedByStopOf = nullptr) {
        m_holds[run] = {report, releasedByStopOf};
    }
    WorkerGate& Gate(int run) { return m_gates[run]; }

    void OnVideoProgress(int percent) override {
        m_window->OnVideoProgress(percent);
        const int report = ++m_reports;
        const int run = finished;
        if (run < kHeldRuns && report == m_holds[run].report)
            m_gates[run].PassOrWait(m_holds[run].releasedBy);
    }
    void OnVideoFinished() override {
        captureOpenAtFinish = m_capture->isOpened();
        m_reports = 0;
        ++finished;
        m_window->OnVideoFinished();
    }

    std::atomic<int> finished{0};
    std::atomic<bool> captureOpenAtFinish{false};

private:
    static constexpr int kHeldRuns = 2;
    struct Hold {
        int report = 0;
        const VideoAnalyser* releasedBy = nullptr;
    };

    VideoAnalyserObserver* m_window = nullptr;
    cv::VideoCapture* m_capture = nullptr;
    std::atomic<int> m_reports{0};
    Hold m_holds[kHeldRuns];
    WorkerGate m_gates[kHeldRuns];
};

} // namespace focalith_test
