#pragma once

// What the benchmarks share: a stopwatch for wall and process CPU time, and a waiter for an
// engine's finished reports.

#include "ThreadGate.h"

#include <chrono>
#include <ctime>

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

// Opened by a worker's finished report, waited for on the benchmark's thread; each Wait consumes
// one report.
class FinishedReports {
public:
    void Arrived() { gate_.Open(); }
    void Wait() {
        gate_.WaitUntilOpen();
        gate_.Close();
    }

private:
    ThreadGate gate_;
};
