#include "transfer/PartialFile.h"

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The extended attribute that keeps what a partial file holds the start of.
constexpr const char* originAttribute = "user.zarvo-dl.origin";
// An origin is a size and a validator: a few hundred bytes at the most.
constexpr size_t longestOrigin = 1024;

int openFolder(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

PartialFile::~PartialFile() {
    discard();
}

PartialFile::Opening PartialFile::openPath(const std::filesystem::path& folder, const Text& fileName, Mode mode) {
    discard();
    error_.clear();
    systemError_ = 0;
    replacedOddPart_ = false;
    heldElsewhere_ = false;
    name_ = cp936ToUtf8(fileName);
    partial_ = name_ + ".part";
    fileName_ = fileName;
    finalName_.clear();
    if (!isPlainName(name_)) {
        error_ = "unusable file name " + name_;
        return Opening::failed;
    }
    folderFd_ = openFolder(folder);
    if (folderFd_ < 0) {
        error_ = "cannot open the folder " + folder.string() + ": " + systemText(errno);
        return Opening::failed;
    }
    const bool creating = mode == Mode::create;
    // Never O_TRUNC: until the lock is ours, the bytes may be another writer's.
    const int flags = creating ? O_WRONLY | O_CREAT : O_WRONLY | O_APPEND;
    bool moved = false;
    // Another try follows the removal of something that was no regular file, or a
    // file that another writer renamed or replaced between its opening and its lock.
    for (int tries = 0; tries < 3; ++tries) {
        moved = false;
        // Non-blocking so that a planted fifo cannot hold the open until a reader comes.
        fd_ = ::openat(folderFd_, partial_.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        const int openError = errno;
        struct stat status {};
        bool hardLinked = false;
        if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
            if (!lockOpenedFile())
                return Opening::failed;
            if (!isStillAtItsName()) {
                ::close(fd_);
                fd_ = -1;
                moved = true;
                continue;
            }
            // A hard link shares its bytes with a file elsewhere, which writing here would
            // change: its name is let go below (the lock is ours) for a file of its own.
            hardLinked = status.st_nlink > 1;
            if (!hardLinked) {
                const int fileFlags = ::fcntl(fd_, F_GETFL);
                if (fileFlags >= 0 && ::fcntl(fd_, F_SETFL, fileFlags & ~O_NONBLOCK) == 0 &&
                    (!creating || emptyUnderLock()))
                    return Opening::opened;
                error_ = "cannot set up " + partial_ + ": " + systemText(errno);
                ::close(fd_);
                fd_ = -1;
                return Opening::failed;
            }
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!hardLinked) {
            struct stat entry {};
            const bool found = ::fstatat(folderFd_, partial_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
            if (!found && errno == ENOENT && !creating) {
                // It was there when the caller looked: another writer has taken it since.
                heldElsewhere_ = true;
                error_ = partial_ + " is gone";
                return Opening::missing;
            }
            if (!found || S_ISREG(entry.st_mode)) {
                error_ = "cannot open " + partial_ + ": " + systemText(openError);
                return Opening::failed;
            }
            if (S_ISDIR(entry.st_mode)) {
                error_ = partial_ + " is a folder";
                return Opening::failed;
            }
        }
        if (!creating) {
            error_ = partial_ + (hardLinked ? " is a hard link" : " is not a regular file");
            return Opening::failed;
        }
        // A link, a hard link, a fifo or a socket at the name is not ours to write through.
        if (::unlinkat(folderFd_, partial_.c_str(), 0) != 0) {
            error_ = "cannot remove " + partial_ + ": " + systemText(errno);
            return Opening::failed;
        }
        replacedOddPart_ = true;
    }
    heldElsewhere_ = moved;
    error_ = moved ? partial_ + " keeps changing under another writer" : "cannot create " + partial_;
    return Opening::failed;
}

bool PartialFile::lockOpenedFile() {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            heldElsewhere_ = true;
            error_ = partial_ + " is being written by another download";
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        // A file system without locks is written as it always was.
        break;
    }
    return true;
}

bool PartialFile::emptyUnderLock() {
    // Measured under the lock: before it, another writer could still have been adding to it.
    struct stat status {};
    if (::fstat(fd_, &status) != 0)
        return false;
    // An empty file (the usual new one) is left untruncated: on ext4 a truncation to zero
    // makes the last close write back every byte written since (auto_da_alloc), which held
    // the end of a 1 GiB download up for most of a second. A stale one still pays that.
    return status.st_size == 0 || ::ftruncate(fd_, 0) == 0;
}

bool PartialFile::isStillAtItsName() const {
    struct stat opened {
    }, named{};
    return ::fstat(fd_, &opened) == 0 && ::fstatat(folderFd_, partial_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool PartialFile::create(const std::filesystem::path& folder, const Text& fileName) {
    return openPath(folder, fileName, Mode::create) == Opening::opened;
}

bool PartialFile::openToAppend(const std::filesystem::path& folder, const Text& fileName, int64_t expectedSize) {
    if (openPath(folder, fileName, Mode::existing) != Opening::opened)
        return false;
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || status.st_size != expectedSize) {
        // Only another writer changes a partial file between its measuring and its opening.
        heldElsewhere_ = true;
        error_ = "the partial file changed size";
        ::close(fd_);
        fd_ = -1;
        closeFolder();
        return false;
    }
    return true;
}

bool PartialFile::setOrigin(const std::string& origin) {
    return fd_ >= 0 && origin.size() <= longestOrigin &&
           ::fsetxattr(fd_, originAttribute, origin.data(), origin.size(), 0) == 0;
}

std::string PartialFile::originOf(const std::filesystem::path& folder, const Text& fileName) {
    const std::string name = cp936ToUtf8(fileName);
    if (!isPlainName(name))
        return {};
    const int folderFd = openFolder(folder);
    if (folderFd < 0)
        return {};
    // Non-blocking and following no link, as every open of a name in the folder.
    const int fd = ::openat(folderFd, (name + ".part").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(folderFd);
    if (fd < 0)
        return {};
    std::string origin(longestOrigin, '\0');
    struct stat status {};
    const ssize_t length = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
                               ? ::fgetxattr(fd, originAttribute, origin.data(), origin.size())
                               : -1;
    ::close(fd);
    origin.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return origin;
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

bool PartialFile::finish(bool keep, const FinishingStep& beforeRename) {
    if (fd_ < 0)
        return false;
    bool kept = keep;
    // The lock has to outlast the rename, while closing the descriptor written through is
    // what reports a write that never reached the disk (NFS): a second descriptor of the
    // same open file keeps the lock meanwhile.
    int locked = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (locked < 0) {
        if (kept) {
            kept = false;
            error_ = "cannot keep the lock on " + partial_ + ": " + systemText(errno);
        }
        locked = fd_;
    } else if (::close(fd_) != 0 && kept) {
        kept = false;
        systemError_ = errno;
        error_ = "cannot write the file: " + systemText(systemError_);
    }
    fd_ = locked;
    if (kept && !isStillAtItsName()) {
        // Another copy renamed or replaced it: the file at the name is not this body.
        kept = false;
        heldElsewhere_ = true;
        error_ = partial_ + " was taken by another download";
    }
    if (kept && beforeRename && !beforeRename(fd_)) {
        kept = false;
        keepPart_ = false;
        error_ = "the last step on " + partial_ + " left it unfit to keep";
    }
    // The entry at either name is renamed or replaced itself, never what a link there points at.
    if (kept && alternatives_) {
        if (!renameWithoutReplacing()) {
            kept = false;
            error_ = "cannot rename " + partial_ + " to a free name: " + systemText(errno);
        }
    } else if (kept && ::renameat(folderFd_, partial_.c_str(), folderFd_, name_.c_str()) != 0) {
        kept = false;
        error_ = "cannot rename to " + name_ + ": " + systemText(errno);
    } else if (kept) {
        finalName_ = fileName_;
    }
    if (!kept)
        removeUnlessKept();
    ::close(fd_);
    fd_ = -1;
    closeFolder();
    return kept;
}

bool PartialFile::renameWithoutReplacing() {
    // Enough names for any folder a person keeps; beyond them the file stays ".part".
    constexpr int32_t mostNames = 1000;
    for (int32_t n = 1; n <= mostNames; ++n) {
        const Text candidate = n == 1 ? fileName_ : alternatives_(n);
        const std::string name = cp936ToUtf8(candidate);
        if (!isPlainName(name))
            continue;
        if (::renameat2(folderFd_, partial_.c_str(), folderFd_, name.c_str(), RENAME_NOREPLACE) == 0) {
            finalName_ = candidate;
            return true;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return false;
        // A file system that cannot rename without replacing: a hard link fails
        // when the name is taken; one that keeps no hard links (FAT) is looked at first.
        if (::linkat(folderFd_, partial_.c_str(), folderFd_, name.c_str(), 0) == 0) {
            ::unlinkat(folderFd_, partial_.c_str(), 0);
            finalName_ = candidate;
            return true;
        }
        if (errno == EEXIST)
            continue;
        struct stat status {};
        if (::fstatat(folderFd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno != ENOENT)
            return false;
        if (::renameat(folderFd_, partial_.c_str(), folderFd_, name.c_str()) != 0)
            return false;
        finalName_ = candidate;
        return true;
    }
    errno = EEXIST;
    return false;
}

PartialFile::Step PartialFile::promote(const std::filesystem::path& folder, const Text& fileName, Text* error,
                                       const FinishingStep& beforeRename, const AlternativeName& alternatives,
                                       Text* finalName) {
    PartialFile file;
    // A rename that fails leaves the whole file for the next try.
    file.setKeepPartOnFailure(true);
    file.setAlternativeNames(alternatives);
    const bool promoted =
        file.openPath(folder, fileName, Mode::existing) == Opening::opened && file.finish(true, beforeRename);
    if (error)
        *error = file.error();
    if (finalName)
        *finalName = file.finalName();
    return promoted ? Step::done : file.heldElsewhere() ? Step::heldElsewhere : Step::failed;
}

PartialFile::Step PartialFile::remove(const std::filesystem::path& folder, const Text& fileName) {
    PartialFile file;
    switch (file.openPath(folder, fileName, Mode::existing)) {
    case Opening::opened:
        file.finish(false);
        return file.heldElsewhere() ? Step::heldElsewhere : Step::done;
    case Opening::missing:
        return Step::done;
    case Opening::failed:
        break;
    }
    if (file.heldElsewhere())
        return Step::heldElsewhere;
    // A link or a fifo at the name is removed itself, never what it points at.
    struct stat entry {};
    if (file.folderFd_ >= 0 && ::fstatat(file.folderFd_, file.partial_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode) && ::unlinkat(file.folderFd_, file.partial_.c_str(), 0) == 0)
        return Step::done;
    return Step::failed;
}

void PartialFile::discard() {
    if (fd_ >= 0) {
        removeUnlessKept();
        ::close(fd_);
        fd_ = -1;
    }
    closeFolder();
}

void PartialFile::closeFolder() {
    if (folderFd_ >= 0)
        ::close(folderFd_);
    folderFd_ = -1;
}

void PartialFile::removeUnlessKept() {
    // Called while the file is still open and locked: what stands at the name now
    // may be another writer's, and is then left alone.
    if (!isStillAtItsName())
        return;
    // An empty file holds nothing worth continuing from.
    struct stat status {};
    if (keepPart_ && ::fstat(fd_, &status) == 0 && status.st_size > 0)
        return;
    ::unlinkat(folderFd_, partial_.c_str(), 0);
}

} // namespace zd
