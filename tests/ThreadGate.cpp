/*
 * Keeps `reached_` and `open_` under one mutex; Hold and Open notify the condition variable so
 * that every waiter re-checks its condition.
 */
#include "ThreadGate.h"

bool ThreadGate::Hold(const std::function<bool()>& releasedBy) {
    // The maker never waits, since it is the one that opens the gate.
    if (std::this_thread::get_id() == maker_)
        return true;
    std::unique_lock<std::mutex> lock(mutex_);
    // Only the first arrival is held, and later ones pass.
    if (reached_)
        return true;
    reached_ = true;
    // Wakes WaitUntilReached.
    changed_.notify_all();
    if (!releasedBy)
        return Wait(lock, bound_, [&] { return open_; });
    // The release condition belongs to somebody else and announces nothing: look at it often.
    const auto started = std::chrono::steady_clock::now();
    // `releasedBy` is polled every 2 ms; when it answers true, Hold returns false without the gate
    // having opened.
    while (!open_ && (bound_ == kForever || std::chrono::steady_clock::now() - started < bound_)) {
        if (releasedBy())
            return false;
        changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
    return open_;
}

bool ThreadGate::WaitUntilReached() {
    std::unique_lock<std::mutex> lock(mutex_);
    return Wait(lock, bound_, [&] { return reached_; });
}

void ThreadGate::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool ThreadGate::WaitUntilOpen() {
    return WaitUntilOpen(bound_);
}

bool ThreadGate::WaitUntilOpen(Duration bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return Wait(lock, bound, [&] { return open_; });
}

void ThreadGate::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is notified, because Close may only be called while no thread waits.
    reached_ = false;
    open_ = false;
}

bool ThreadGate::Wait(std::unique_lock<std::mutex>& lock, Duration bound,
                      const std::function<bool()>& done) {
    // A wait_for with the largest duration would overflow the clock.
    if (bound == kForever) {
        changed_.wait(lock, done);
        return true;
    }
    return changed_.wait_for(lock, bound, done);
}
