#pragma once

// Observers that stand between an engine and the window in the window tests: they pass every
// report on as it would reach the window directly, and can hold the engine's worker inside one
// report, so that a test knows where a job or a run stands while it acts on the window.

#include "IntrinsicCalibrator.h"
#include "Probes.h"
#include "ThreadGate.h"
#include "VideoAnalyser.h"
#include "WindowTest.h"

#include <atomic>
#include <opencv2/videoio.hpp>

namespace focalith_test {

// Holds the first report that a calibration worker makes, before it is passed on (reports made
// on the GUI thread, which made the gates, pass at once); with holdAfterFinish set, also holds
// the worker after its first finished report was passed on, where the engine has not yet cleared
// its busy flag. Declare it before the window it serves (and attach it afterwards), so that it
// outlives the window's worker.
class CalibrationRelay : public IntrinsicCalibratorObserver {
public:
    CalibrationRelay() = default;
    explicit CalibrationRelay(IntrinsicCalibratorObserver* window) : m_window(window) {}
    void Attach(IntrinsicCalibratorObserver* window) { m_window = window; }

    void OnCalibrationProgress(int percent) override {
        gate.Hold();
        m_window->OnCalibrationProgress(percent);
    }
    void OnCalibrationFinished() override {
        ++finished;
        m_window->OnCalibrationFinished();
        if (holdAfterFinish)
            afterFinishGate.Hold();
    }

    ThreadGate gate{kGenerousTimeout};
    std::atomic<bool> holdAfterFinish{false};
    ThreadGate afterFinishGate{kGenerousTimeout};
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
    ThreadGate& Gate(int run) { return m_gates[run]; }

    void OnVideoProgress(int percent) override {
        m_window->OnVideoProgress(percent);
        const int report = ++m_reports;
        const int run = finished;
        if (run < kHeldRuns && report == m_holds[run].report) {
            const VideoAnalyser* analyser = m_holds[run].releasedBy;
            if (analyser == nullptr)
                m_gates[run].Hold();
            else
                m_gates[run].Hold(
                    [analyser] { return VideoAnalyserProbe::StopRequested(*analyser); });
        }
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
    ThreadGate m_gates[kHeldRuns]{ThreadGate(kGenerousTimeout), ThreadGate(kGenerousTimeout)};
};

} // namespace focalith_test
