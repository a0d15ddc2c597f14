/*
 * Replaces a file whole: createTemporary opens a fresh name beside it, writeAll puts every byte
 * in, and replaceFileAtomically syncs, closes and renames it over the path, then syncs the folder.
 * Any failure before the rename unlinks the temporary file and leaves the path untouched.
 */
#include "download/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace zd {
namespace {

// A temporary file of a name no other writer uses, made with mode (the umask
// applies); -1 with errno when none can be made.
int createTemporary(const std::string& path, mode_t mode, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + "." + randomLetters(6) + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // O_EXCL fails with EEXIST on a taken name, so only that error tries another name; success
        // or any other error ends the loop.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    // All 100 names were taken, so EEXIST is reported.
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure instead of looping forever.
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

std::string randomLetters(size_t count) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> calls{0};
    std::mt19937 random(std::random_device{}() ^ (static_cast<unsigned>(::getpid()) << 16) ^ calls++);
    // sizeof counts the closing NUL, so the range is 0 to 61: the 62 letters and digits.
    std::uniform_int_distribution<size_t> letter(0, sizeof letters - 2);
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += letters[letter(random)];
    return text;
}

int replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temporary;
    const int fd = createTemporary(path, mode, temporary);
    if (fd < 0)
        return errno;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is taken before close can change it.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        // A zero-byte write fails without setting errno, and 0 would read as success, so EIO is
        // reported.
        return error ? error : EIO;
    }
    // The rename itself reaches the disk with the folder.
    std::error_code absoluteError;
    // If absolute fails, the folder path is empty, the open fails and the folder sync is skipped.
    const std::filesystem::path folder = std::filesystem::absolute(path, absoluteError).parent_path();
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return 0;
}

} // namespace zd
