#include "BoundSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

BoundSocket::BoundSocket(const std::filesystem::path& path)
    : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    if (fd_ < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A longer name would be cut short, and the socket bound to another one.
    if (path.native().size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return;
    }
    std::strcpy(address.sun_path, path.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

BoundSocket::~BoundSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}
