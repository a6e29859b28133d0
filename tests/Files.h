#pragma once

// Files that the tests lay out and read back, and a socket bound to a name in the file system.

#include <filesystem>
#include <string>

// The bytes of a file; empty when it cannot be read (a missing file among them).
std::string Contents(const std::filesystem::path& file);

// Writes the bytes as the whole of the file; throws when they cannot be written, so that a test
// never goes on with a layout it did not get.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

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
