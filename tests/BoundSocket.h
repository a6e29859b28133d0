#pragma once

#include <filesystem>

// A Unix socket bound to a name in the file system while it lives. The name stays when the
// socket is closed.
class BoundSocket {
public:
    explicit BoundSocket(const std::filesystem::path& path);
    ~BoundSocket();
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    // Whether the name holds the socket; errno tells why not.
    bool Bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};
