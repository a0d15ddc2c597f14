/*
 * Keeps readings in one JSON file per folder, keyed by name. hold takes that file under an
 * exclusive flock for as long as fd_ stays open. It opens or creates the file without following a
 * symlink, checks that it is a regular file, and locks it without blocking, answering busy when
 * another holder has it. lastReading and keep then read and rewrite the whole JSON object through
 * that descriptor from offset 0. peek reads a folder's file without taking the lock.
 */
#include "core/watch/FolderWatch.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

QByteArray readAll(int fd) {
    QByteArray bytes;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        // 0 at end of file and -1 on error both end the loop, with what was read so far.
        if (got <= 0)
            break;
        bytes.append(buffer, got);
        offset += got;
        // A file of readings is small; anything larger is no file of ours.
        if (bytes.size() > (1 << 20))
            return {};
    }
    return bytes;
}

// A file cut by a crash, or written by hand, reads as holding nothing.
QJsonObject readingsOf(int fd) {
    const QJsonDocument document = QJsonDocument::fromJson(readAll(fd));
    return document.isObject() ? document.object() : QJsonObject();
}

std::optional<TargetReading> readingOf(const QJsonObject& readings, const std::string& key) {
    const QJsonValue value = readings.value(QString::fromStdString(key));
    // A missing key, or one that is not an object, gives no reading; missing fields inside one
    // read as 0 or empty.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    TargetReading reading;
    reading.when = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<int64_t>(object.value(QStringLiteral("when")).toDouble())));
    reading.fresh = object.value(QStringLiteral("fresh")).toInt();
    reading.complete = object.value(QStringLiteral("complete")).toInt();
    reading.failed = object.value(QStringLiteral("failed")).toInt();
    reading.cause = object.value(QStringLiteral("cause")).toString().toStdString();
    reading.pid = static_cast<int64_t>(object.value(QStringLiteral("pid")).toDouble());
    return reading;
}

int openWatchFile(const std::filesystem::path& folder, int flags) {
    // O_NOFOLLOW makes the open fail on a symlink, O_CLOEXEC keeps the descriptor from child
    // processes, and 0600 applies only when the file is created.
    return ::open((folder / FolderWatch::fileName).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

FolderWatch::Hold FolderWatch::hold(const std::filesystem::path& folder, std::string& error) {
    // An earlier hold is let go first, so one object holds at most one folder's file.
    release();
    std::error_code made;
    // A failure here is not reported itself; the open below then fails and its errno is given.
    std::filesystem::create_directories(folder, made);
    const int fd = openWatchFile(folder, O_RDWR | O_CREAT);
    if (fd < 0) {
        error = (folder / fileName).string() + ": " + std::strerror(errno);
        return Hold::failed;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = (folder / fileName).string() + ": not a regular file";
        return Hold::failed;
    }
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, which answers busy with
    // no error text.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK)
            return Hold::busy;
        error = (folder / fileName).string() + ": " + std::strerror(cause);
        return Hold::failed;
    }
    fd_ = fd;
    return Hold::held;
}

void FolderWatch::release() {
    if (fd_ >= 0)
        ::close(fd_); // the flock goes with the last descriptor
    fd_ = -1;
}

FolderWatch::~FolderWatch() {
    release();
}

std::optional<TargetReading> FolderWatch::lastReading(const std::string& key) const {
    if (fd_ < 0)
        return std::nullopt;
    return readingOf(readingsOf(fd_), key);
}

void FolderWatch::keep(const std::string& key, const TargetReading& reading) {
    if (fd_ < 0)
        return;
    // The whole object is read back so that other keys' readings stay; only this key's entry is
    // replaced.
    QJsonObject readings = readingsOf(fd_);
    QJsonObject object;
    object.insert(QStringLiteral("when"),
                  static_cast<double>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(reading.when.time_since_epoch()).count()));
    object.insert(QStringLiteral("fresh"), reading.fresh);
    object.insert(QStringLiteral("complete"), reading.complete);
    object.insert(QStringLiteral("failed"), reading.failed);
    object.insert(QStringLiteral("cause"), QString::fromStdString(reading.cause));
    object.insert(QStringLiteral("pid"), static_cast<double>(reading.pid));
    readings.insert(QString::fromStdString(key), object);
    const QByteArray bytes = QJsonDocument(readings).toJson(QJsonDocument::Compact);
    // Written in place under the lock, into room taken first: on a full disk
    // the last readings stay as they were rather than being emptied.
    if (::posix_fallocate(fd_, 0, static_cast<off_t>(bytes.size())) != 0)
        return;
    off_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written =
            ::pwrite(fd_, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset), offset);
        // A write that returns 0 or fails ends the update here, without truncating.
        if (written <= 0)
            return;
        offset += written;
    }
    // A shorter text than the one before leaves none of its tail.
    [[maybe_unused]] const int truncated = ::ftruncate(fd_, offset);
}

// Opens read-only and takes no lock; no file, or no entry for key, gives nothing.
std::optional<TargetReading> FolderWatch::peek(const std::filesystem::path& folder, const std::string& key) {
    const int fd = openWatchFile(folder, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::optional<TargetReading> reading = readingOf(readingsOf(fd), key);
    ::close(fd);
    return reading;
}

} // namespace zd
