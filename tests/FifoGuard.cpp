/*
 * Runs the guard on a thread of its own from construction until Finish opens the gate; opening the
 * gate both ends any pending wait and lets the join return.
 */
#include "FifoGuard.h"

#include <fcntl.h>
#include <unistd.h>

FifoGuard::FifoGuard(const std::filesystem::path& fifo, std::chrono::milliseconds bound, End end)
    : thread_([this, fifo, bound, end] { Guard(fifo, bound, end); }) {}

void FifoGuard::Finish() {
    finished_.Open();
    if (thread_.joinable())
        thread_.join();
}

void FifoGuard::Guard(const std::filesystem::path& fifo, std::chrono::milliseconds bound, End end) {
    // A Finish within the bound returns here before any open is tried.
    if (finished_.WaitUntilOpen(bound))
        return;
    const int flags = (end == End::Writing ? O_WRONLY : O_RDONLY) | O_NONBLOCK;
    do {
        const int fd = ::open(fifo.c_str(), flags);
        if (fd >= 0) {
            opened_ = true;
            ::close(fd);
        }
    } while (!finished_.WaitUntilOpen(std::chrono::milliseconds(10)));
}
