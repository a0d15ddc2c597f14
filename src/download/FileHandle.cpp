/*
 * Closes an owned descriptor along with its owner, polls a non-blocking flock every 2 ms until a
 * deadline, and words the timeout message.
 */
#include "download/FileHandle.h"

#include <cerrno>
#include <thread>

#include <sys/file.h>
#include <unistd.h>

namespace zd {

FileHandle::~FileHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EINTR is retried like a held lock; any other errno ends the wait unchanged.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string lockedTooLongText(const std::string& path) {
    return path + ": locked by another program for over " + std::to_string(fileLockBound.count()) + " s";
}

} // namespace zd
