#include "transfer/PartialFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Codec.h"

namespace zd {

PartialFile::~PartialFile() {
    discard();
}

bool PartialFile::openPath(const Text& folder, const Text& fileName, int flags) {
    discard();
    error_.clear();
    target_ = cp936ToUtf8(folder) + cp936ToUtf8(fileName);
    partial_ = target_ + ".part";
    fd_ = ::open(partial_.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = "cannot open " + partial_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool PartialFile::create(const Text& folder, const Text& fileName) {
    return openPath(folder, fileName, O_WRONLY | O_CREAT | O_TRUNC);
}

bool PartialFile::openToAppend(const Text& folder, const Text& fileName, int64_t expectedSize) {
    if (!openPath(folder, fileName, O_WRONLY | O_APPEND))
        return false;
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || status.st_size != expectedSize) {
        error_ = "the partial file changed size";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool PartialFile::write(const char* data, size_t length) {
    size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd_, data + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = std::string("cannot write the file: ") + std::strerror(errno);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool PartialFile::finish(bool keep) {
    if (fd_ < 0)
        return false;
    bool kept = keep;
    // A failed close may be the first sign of a write that never reached the disk.
    if (::close(fd_) != 0 && kept) {
        kept = false;
        error_ = std::string("cannot write the file: ") + std::strerror(errno);
    }
    fd_ = -1;
    if (kept && std::rename(partial_.c_str(), target_.c_str()) != 0) {
        kept = false;
        error_ = "cannot rename to " + target_ + ": " + std::strerror(errno);
    }
    if (!kept)
        removeUnlessKept();
    return kept;
}

void PartialFile::discard() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    removeUnlessKept();
}

void PartialFile::removeUnlessKept() {
    // An empty file holds nothing worth continuing from.
    struct stat status {};
    if (keepPart_ && ::stat(partial_.c_str(), &status) == 0 && status.st_size > 0)
        return;
    ::unlink(partial_.c_str());
}

} // namespace zd
