#include "transfer/PartialFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Codec.h"

namespace zd {

namespace {

// A name from the page is one entry inside the folder, never a path out of it.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

Text systemText(int error) {
    return std::strerror(error);
}

// Renames part to name inside the folder when part is a regular file; a link at
// either name is the entry itself, never what it points at.
bool renameRegularPart(int folderFd, const std::string& part, const std::string& name, Text& error) {
    struct stat status {};
    if (::fstatat(folderFd, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
        error = part + " is not a regular file";
        return false;
    }
    if (::renameat(folderFd, part.c_str(), folderFd, name.c_str()) != 0) {
        error = "cannot rename to " + name + ": " + systemText(errno);
        return false;
    }
    return true;
}

int openFolder(const Text& folder) {
    return ::open(cp936ToUtf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

PartialFile::~PartialFile() {
    discard();
}

bool PartialFile::openPath(const Text& folder, const Text& fileName, int flags) {
    discard();
    error_.clear();
    systemError_ = 0;
    replacedOddPart_ = false;
    name_ = cp936ToUtf8(fileName);
    partial_ = name_ + ".part";
    if (!isPlainName(name_)) {
        error_ = "unusable file name " + name_;
        return false;
    }
    folderFd_ = openFolder(folder);
    if (folderFd_ < 0) {
        error_ = "cannot open the folder " + cp936ToUtf8(folder) + ": " + systemText(errno);
        return false;
    }
    const bool creating = (flags & O_CREAT) != 0;
    // A second try follows the removal of something that was no regular file.
    for (int tries = 0; tries < 2; ++tries) {
        // Non-blocking so that a planted fifo cannot hold the open until a reader comes.
        fd_ = ::openat(folderFd_, partial_.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        const int openError = errno;
        struct stat status {};
        if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
            const int fileFlags = ::fcntl(fd_, F_GETFL);
            if (fileFlags >= 0 && ::fcntl(fd_, F_SETFL, fileFlags & ~O_NONBLOCK) == 0)
                return true;
            error_ = "cannot set up " + partial_ + ": " + systemText(errno);
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        struct stat entry {};
        if (::fstatat(folderFd_, partial_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(entry.st_mode)) {
            error_ = "cannot open " + partial_ + ": " + systemText(openError);
            return false;
        }
        if (S_ISDIR(entry.st_mode)) {
            error_ = partial_ + " is a folder";
            return false;
        }
        if (!creating) {
            error_ = partial_ + " is not a regular file";
            return false;
        }
        // A link, a fifo or a socket at the name is not ours to write through.
        if (::unlinkat(folderFd_, partial_.c_str(), 0) != 0) {
            error_ = "cannot remove " + partial_ + ": " + systemText(errno);
            return false;
        }
        replacedOddPart_ = true;
    }
    error_ = "cannot create " + partial_;
    return false;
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
        closeFolder();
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
            systemError_ = n < 0 ? errno : EIO;
            error_ = "cannot write the file: " + systemText(systemError_);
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
        systemError_ = errno;
        error_ = "cannot write the file: " + systemText(systemError_);
    }
    fd_ = -1;
    if (kept && !renameRegularPart(folderFd_, partial_, name_, error_))
        kept = false;
    if (!kept)
        removeUnlessKept();
    closeFolder();
    return kept;
}

bool PartialFile::promote(const Text& folder, const Text& fileName, Text* error) {
    Text reason;
    const std::string name = cp936ToUtf8(fileName);
    bool promoted = false;
    if (!isPlainName(name)) {
        reason = "unusable file name " + name;
    } else if (const int folderFd = openFolder(folder); folderFd < 0) {
        reason = "cannot open the folder " + cp936ToUtf8(folder) + ": " + systemText(errno);
    } else {
        promoted = renameRegularPart(folderFd, name + ".part", name, reason);
        ::close(folderFd);
    }
    if (error)
        *error = reason;
    return promoted;
}

void PartialFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        removeUnlessKept();
    }
    closeFolder();
}

void PartialFile::closeFolder() {
    if (folderFd_ >= 0)
        ::close(folderFd_);
    folderFd_ = -1;
}

void PartialFile::removeUnlessKept() {
    // An empty file holds nothing worth continuing from.
    struct stat status {};
    if (keepPart_ && ::fstatat(folderFd_, partial_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_size > 0)
        return;
    // unlinkat removes a link itself, never what it points at.
    ::unlinkat(folderFd_, partial_.c_str(), 0);
}

} // namespace zd
