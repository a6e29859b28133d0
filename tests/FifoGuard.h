#pragma once

#include "ThreadGate.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

// Guards a test against code that opens a FIFO, which waits for the other end for ever: once
// `bound` has passed without Finish, the guard opens the FIFO's other end again and again, so
// that every open blocked on it goes on and the test fails instead of hanging. Code that never
// opens the FIFO never meets an attempt, and Finish ends the guard at once: the passing path does
// not depend on the bound.
class FifoGuard {
public:
    // The end that the guard opens: the writing end lets a blocked reader go, the reading end a
    // blocked writer.
    enum class End { Writing, Reading };

    FifoGuard(const std::filesystem::path& fifo, std::chrono::milliseconds bound, End end);
    ~FifoGuard() { Finish(); }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    void Finish();
    // Whether an attempt opened the other end. An open of the writing end that does not block
    // succeeds only while somebody holds the FIFO open for reading; one of the reading end
    // always does.
    bool Opened() const { return opened_; }

private:
    void Guard(const std::filesystem::path& fifo, std::chrono::milliseconds bound, End end);

    ThreadGate finished_;
    std::atomic<bool> opened_{false};
    std::thread thread_;
};
