#pragma once
// Raw Unix stream sockets at a path, as another copy of the program holds them (or a killed one
// leaves them): the hand-over tests play that copy with these.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

// The address of path; false when it is too long for one.
inline bool unixAddress(const std::string& path, sockaddr_un& sa) {
    sa = {};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) return false;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket bound to path, listening with backlog when it is not negative; -1 on failure.
inline int boundUnixSocket(const std::string& path, int backlog = -1) {
    sockaddr_un sa{};
    if (!unixAddress(path, sa)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (backlog >= 0 && ::listen(fd, backlog) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket connected to path; -1 on failure.
inline int connectedUnixSocket(const std::string& path) {
    sockaddr_un sa{};
    if (!unixAddress(path, sa)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
