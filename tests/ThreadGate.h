#pragma once

// Holds a thread at one point until a test lets it go, so that the test knows where that thread
// stands while it acts. The held thread calls Hold; the test waits until the thread has reached
// the gate, acts, and opens it. Only the first thread to arrive is held, and never the thread
// that made the gate (the one that opens it, which would otherwise wait for itself), so a gate
// in a callback that runs on the worker and on the test's own thread holds the worker's first
// call alone. Opened before anybody arrives, the gate lets everybody through.
//
// Without Hold it is a one-shot signal: Open on one thread, WaitUntilOpen on another.
//
// Every wait ends after the gate's bound at the latest, so that a test whose other side never
// comes fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ThreadGate {
public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kForever = Duration::max();

    explicit ThreadGate(Duration bound = kForever) : bound_(bound) {}
    ThreadGate(const ThreadGate&) = delete;
    ThreadGate& operator=(const ThreadGate&) = delete;

    // Marks the gate reached and waits until it is open or, when given, `releasedBy` (asked every
    // few milliseconds) answers true. Answers whether the gate opened; a call that is not held
    // answers true.
    bool Hold(const std::function<bool()>& releasedBy = nullptr);

    // Whether a thread has reached the gate.
    bool WaitUntilReached();

    void Open();

    // Whether the gate is open, within the gate's bound or within `bound`.
    bool WaitUntilOpen();
    bool WaitUntilOpen(Duration bound);

    // Closes the gate again and forgets that it was reached, for the next round of the same
    // waits. Only while no thread waits at it.
    void Close();

private:
    // Waits under `lock` until `done` or until `bound` has passed.
    bool Wait(std::unique_lock<std::mutex>& lock, Duration bound,
              const std::function<bool()>& done);

    const Duration bound_;
    const std::thread::id maker_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};
