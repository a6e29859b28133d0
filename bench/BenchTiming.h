#pragma once

// What the benchmarks share: a stopwatch for wall and process CPU time, a waiter for an engine's
// finished reports, and the median of the repetitions.

#include "FinishedReports.h"
#include "IntrinsicCalibrator.h"
#include "VideoAnalyser.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <vector>

// Wall time suffers from whatever else the machine runs; the process's CPU time, which counts the
// worker and the library's own threads too, much less.
struct Times {
    double wall;
    double cpu;
};

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class Stopwatch {
public:
    Times Elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                ProcessCpuSeconds() - cpu_};
    }

private:
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
    double cpu_ = ProcessCpuSeconds();
};

// Waits on the benchmark's thread for an engine's finished reports, either engine's; each Wait
// takes one.
class Waiter final : public IntrinsicCalibratorObserver, public VideoAnalyserObserver {
public:
    void OnCalibrationProgress(int) override {}
    void OnCalibrationFinished() override { finished_.Arrived(); }
    void OnVideoProgress(int) override {}
    void OnVideoFinished() override { finished_.Arrived(); }
    void Wait() { finished_.WaitFor(++waited_); }

private:
    FinishedReports finished_;
    int waited_ = 0;
};

// The median of one of the times' members, the mean of the middle two for an even count.
inline double Median(const std::vector<Times>& times, double Times::*member) {
    std::vector<double> values;
    for (const Times& t : times)
        values.push_back(t.*member);
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}
