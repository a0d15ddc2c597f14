#include "download/AnalysedMedia.h"

#include "download/AtomicFile.h"
#include "download/FileHandle.h"
#include "download/MediaStamp.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zd {

namespace {

constexpr std::string_view temporaryMark = ".tagging-";
constexpr size_t temporaryLetters = 6;
constexpr size_t longestName = 255;
constexpr size_t copyBlock = 1 << 20;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// ".<name>.tagging-XXXXXX", the name cut at a character's first byte where the whole would be too long.
std::string temporaryName(const std::string& name) {
    size_t kept = std::min(name.size(), longestName - 1 - temporaryMark.size() - temporaryLetters);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return "." + name.substr(0, kept) + std::string(temporaryMark) + randomLetters(temporaryLetters);
}

// The copy that is tagged, in the folder beside the file: removed again unless it took the file's place.
class Temporary {
public:
    explicit Temporary(int folderFd) : folderFd_(folderFd) {}
    ~Temporary() {
        if (!name_.empty())
            ::unlinkat(folderFd_, name_.c_str(), 0);
        if (fd_ >= 0)
            ::close(fd_);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Locked from the start: a later run's clean-up removes only copies no run holds.
    bool create(const std::string& fileName) {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            const std::string name = temporaryName(fileName);
            fd_ = ::openat(folderFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ >= 0)
                name_ = name;
            else if (errno != EEXIST)
                return false;
        }
        return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    void tookThePlace() { name_.clear(); }

private:
    int folderFd_;
    int fd_ = -1;
    std::string name_;
};

bool copyByHand(int from, int to, off_t size) {
    std::vector<char> block(copyBlock);
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pread(from, block.data(), std::min<off_t>(copyBlock, size - at), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, block.data() + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
        at += n;
    }
    return true;
}

// The size bytes of from into the empty to: the blocks shared where the file system
// can, copied within the kernel where it cannot, by hand as the last resort.
bool copyAll(int from, int to, off_t size) {
    if (::ioctl(to, FICLONE, from) == 0)
        return true;
    loff_t in = 0;
    loff_t out = 0;
    while (in < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(size - in), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && in == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
            return copyByHand(from, to, size);
        if (n <= 0) // 0: the file ended early
            return false;
    }
    return true;
}

AnalysisTagResult outcome(AnalysisTagging kind) {
    return {kind, false};
}

} // namespace

const char* analysisTagNote(const AnalysisTagResult& result) {
    switch (result.outcome) {
    case AnalysisTagging::written:
        return result.keyKept ? analysisKeyKeptNote : nullptr;
    case AnalysisTagging::notThatContainer:
        return analysisUntaggableNote;
    case AnalysisTagging::failed:
        return analysisTagsFailedNote;
    case AnalysisTagging::unmarkable:
        return analysisUnmarkableNote;
    case AnalysisTagging::fileChanged:
        return analysisFileChangedNote;
    }
    return analysisTagsFailedNote;
}

AnalysisTagResult tagAnalysedFile(const std::filesystem::path& folder, const std::string& name,
                                  const AnalysisTags& tags, const struct stat& analysed, const Text& validator) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return outcome(AnalysisTagging::failed);
    const FileHandle folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        return outcome(AnalysisTagging::failed);
    // A link, a fifo or nothing at the name is not the file that was analysed: looked at
    // before it is opened, so that only a regular file ever is.
    struct stat atName {};
    if (::fstatat(folderFd.get(), name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) != 0)
        return outcome(errno == ENOENT ? AnalysisTagging::fileChanged : AnalysisTagging::failed);
    if (!S_ISREG(atName.st_mode) || !sameFile(atName, analysed))
        return outcome(AnalysisTagging::fileChanged);
    const FileHandle original(::openat(folderFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (original.get() < 0)
        return outcome(errno == ELOOP || errno == ENOENT ? AnalysisTagging::fileChanged : AnalysisTagging::failed);
    struct stat now {};
    const auto stillAnalysed = [&] {
        return ::fstat(original.get(), &now) == 0 && S_ISREG(now.st_mode) && sameFile(now, analysed);
    };
    if (!stillAnalysed())
        return outcome(AnalysisTagging::fileChanged);
    // Another copy of the program tagging the file replaces it: this one would then find it changed.
    if (::flock(original.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return outcome(AnalysisTagging::fileChanged);

    Temporary copy(folderFd.get());
    if (!copy.create(name) || !copyAll(original.get(), copy.fd(), now.st_size))
        return outcome(AnalysisTagging::failed);
    if (!stillAnalysed()) // written to while it was copied
        return outcome(AnalysisTagging::fileChanged);
    bool keyKept = false;
    // Opened anew through the descriptor: the copy itself, whatever is put at its name.
    const TagWriting written = writeAnalysisTags("/proc/self/fd/" + std::to_string(copy.fd()), name, tags, &keyKept);
    if (written == TagWriting::notThatContainer)
        return outcome(AnalysisTagging::notThatContainer);
    if (written != TagWriting::written)
        return outcome(AnalysisTagging::failed);
    // A file with no stamp had the media's size: without one now, a later run would take it for one cut short.
    const std::optional<MediaIdentity> stamped = stampedMedia(original.get());
    if (!stampMedia(copy.fd(), stamped ? *stamped : MediaIdentity{now.st_size, validator}))
        return outcome(errno == ENOTSUP ? AnalysisTagging::unmarkable : AnalysisTagging::failed);
    // The owner can only be kept where this run may give files away; the mode always.
    const bool ownerKept = ::fchown(copy.fd(), now.st_uid, now.st_gid) == 0;
    static_cast<void>(ownerKept);
    if (::fchmod(copy.fd(), now.st_mode & 0777) != 0 || ::fsync(copy.fd()) != 0)
        return outcome(AnalysisTagging::failed);

    // The last look before the rename: the name still holds the file as it was analysed.
    if (!stillAnalysed() || ::fstatat(folderFd.get(), name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) != 0 ||
        atName.st_dev != now.st_dev || atName.st_ino != now.st_ino)
        return outcome(AnalysisTagging::fileChanged);
    if (::renameat(folderFd.get(), copy.name().c_str(), folderFd.get(), name.c_str()) != 0)
        return outcome(AnalysisTagging::failed);
    copy.tookThePlace();
    // The rename itself reaches the disk with the folder.
    ::fsync(folderFd.get());
    return {AnalysisTagging::written, keyKept};
}

bool isAnalysisTemporary(std::string_view name) {
    const size_t tail = temporaryMark.size() + temporaryLetters;
    if (name.size() < 2 + tail || name.front() != '.' ||
        name.substr(name.size() - tail, temporaryMark.size()) != temporaryMark)
        return false;
    const std::string_view letters = name.substr(name.size() - temporaryLetters);
    return std::all_of(letters.begin(), letters.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

int removeLeftAnalysisTemporaries(const std::filesystem::path& folder) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    DIR* listing = ::fdopendir(folderFd);
    if (!listing) {
        ::close(folderFd);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (isAnalysisTemporary(entry->d_name))
            names.emplace_back(entry->d_name);
    int removed = 0;
    for (const std::string& name : names) {
        const FileHandle copy(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        // Removed while locked: a run that made it just now finds it gone, not half-removed.
        if (copy.get() >= 0 && ::fstat(copy.get(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(copy.get(), LOCK_EX | LOCK_NB) == 0 && ::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace zd
