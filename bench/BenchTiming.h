#pragma once

// What the benchmarks share: a stopwatch for wall and process CPU time, and a one-shot signal for
// waiting on an engine's finished report.

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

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

// Raised from a worker, waited for on the benchmark's thread; each Wait consumes one Raise.
class FinishSignal {
public:
    void Raise() {
        std::lock_guard<std::mutex> lock(m_);
        done_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return done_; });
        done_ = false;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};
