#pragma once
// An open file of the user's that several runs may write at once (the record, a
// playlist): its descriptor, closed with its owner, and the exclusive lock the
// writers take in turn.

#include <chrono>
#include <string>

namespace zd {

// Another run holds the lock only while it writes: this long at the most.
inline constexpr std::chrono::seconds fileLockBound{5};

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Takes the exclusive lock (flock) on fd, waiting until deadline at the most; false
// with errno when it could not (EWOULDBLOCK: another holds it still).
bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline);
// What the user is told when the lock on path did not come within fileLockBound.
std::string lockedTooLongText(const std::string& path);

} // namespace zd
