#pragma once

// Counts an engine's finished reports, which come on its worker, and lets another thread wait
// until so many have come.

#include <chrono>
#include <condition_variable>
#include <mutex>

class FinishedReports {
public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kForever = Duration::max();

    // On the worker, in its finished report.
    void Arrived();

    int Count() const;

    // Whether `count` reports have come within `bound`.
    bool WaitFor(int count, Duration bound = kForever);

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    int count_ = 0;
};
