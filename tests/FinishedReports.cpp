/*
 * Arrived counts under the mutex and wakes all waiters; WaitFor sleeps on that mutex until the
 * count reaches its target.
 */
#include "FinishedReports.h"

void FinishedReports::Arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    arrived_.notify_all();
}

int FinishedReports::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool FinishedReports::WaitFor(int count, Duration bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto done = [&] { return count_ >= count; };
    // A wait_for with the largest duration would overflow the clock.
    if (bound == kForever) {
        arrived_.wait(lock, done);
        return true;
    }
    // The predicate form survives spurious wakeups and returns whether the count was reached in
    // time.
    return arrived_.wait_for(lock, bound, done);
}
