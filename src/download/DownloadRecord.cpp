#include "download/DownloadRecord.h"

#include "download/FileHandle.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"
#include "text/Text.h"
#include "transfer/WebAddress.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

// A page address is far shorter; a longer line is no address and is not kept whole.
constexpr size_t longestLineKept = 64 * 1024;
constexpr size_t linesNamed = 10;

// Another run holds the lock only while it appends one line or sets a cut tail aside.
bool lockWithinBound(int fd) {
    return lockBefore(fd, std::chrono::steady_clock::now() + fileLockBound);
}

// Spaces and tabs a hand edit leaves around an address, and the CR of a line written on Windows.
std::string trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

std::string numberList(const std::vector<int>& numbers) {
    std::string list;
    for (size_t i = 0; i < numbers.size() && i < linesNamed; ++i)
        list += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    if (numbers.size() > linesNamed)
        list += " and " + std::to_string(numbers.size() - linesNamed) + " more";
    return list;
}

bool writeWhole(int fd, const std::string& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

} // namespace

// A track's page address (UTF-8, where no byte of
// a character is an ASCII letter) without the scheme, the host in small
// letters and without the default port, so that HTTP://Host:80/x,
// http://host/x and https://host/x are one track. The path keeps its case.
std::string trackIdentity(const std::string& address) {
    // Whatever comes before the first colon is the scheme here, as it always was: the
    // identities of a catalogue outlive the program that wrote them.
    const WebAddress parts(address, WebAddress::Reading::identity);
    if (!parts.hasScheme())
        return address;
    const std::string scheme = asciiLowerCase(parts.scheme());
    std::string rest = parts.rest();
    if (rest.empty() || rest[0] != '/')
        rest.insert(0, "/");
    const std::string userInfo = parts.authority().find('@') == std::string::npos ? "" : parts.userInfo() + "@";
    const std::string port = parts.port();
    const bool defaultPort = port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    return "//" + userInfo + asciiLowerCase(parts.host()) + (defaultPort ? std::string() : ":" + port) + rest;
}

// What one pass over the file found, line by line.
struct DownloadRecord::Reading {
    off_t end = 0;
    int pages = 0;
    std::vector<int> badLines; // lines that are no page address
    bool onlyZerosBad = true;  // every bad line held nothing but NUL bytes
    // The last line: where it starts, and whether it is a cut tail (a crash's
    // torn write, or the zeros a power loss leaves where data did not land).
    off_t lastStart = 0;
    bool lastIsCut = false;
};

bool DownloadRecord::readFrom(int fd, off_t from, Reading& reading) {
    std::string kept;
    bool anyNul = false;
    bool anyOther = false;
    bool overlong = false;
    off_t lineStart = from;
    int number = 0;
    const auto takeLine = [&](bool terminated) {
        ++number;
        const std::string line = trimmed(kept);
        const bool whole = !anyNul && !overlong;
        bool bad = false;
        if (whole && (line.empty() || line[0] == '#')) {
            // blank lines and the user's notes
        } else if (whole && isWebAddress(utf8ToCp936(line))) {
            tracks_.insert(trackIdentity(line));
            ++reading.pages;
        } else {
            bad = true;
            reading.badLines.push_back(number);
            reading.onlyZerosBad = reading.onlyZerosBad && !anyOther;
        }
        reading.lastStart = lineStart;
        reading.lastIsCut = bad && (!terminated || anyNul);
        kept.clear();
        anyNul = anyOther = overlong = false;
    };
    char buffer[65536];
    off_t offset = from;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                takeLine(true);
                lineStart = offset + i + 1;
                continue;
            }
            anyNul = anyNul || c == '\0';
            anyOther = anyOther || c != '\0';
            if (kept.size() < longestLineKept)
                kept += c;
            else
                overlong = true;
        }
        offset += got;
    }
    if (offset > lineStart)
        takeLine(false);
    reading.end = offset;
    return true;
}

bool DownloadRecord::open(const std::string& path) {
    close();
    path_ = path;
    // Without O_NONBLOCK a FIFO planted as the record would hold the run before it starts.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    const bool writable = fd >= 0;
    if (!writable && errno != ENOENT)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const FileHandle file(fd);
    if (fd < 0) {
        if (errno == ENOENT) {
            open_ = true;
            return true;
        }
        error_ = failureText();
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error_ = path + ": " + (S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return false;
    }
    // Under the lock no other run is halfway through a line.
    Reading reading;
    if (!lockWithinBound(fd) || !readFrom(fd, 0, reading)) {
        error_ = failureText();
        tracks_.clear();
        return false;
    }
    if (reading.pages == 0 && !reading.onlyZerosBad) {
        // Some other file of the user's: appending to it would spoil it.
        error_ = path + ": line " + std::to_string(reading.badLines.front()) +
                 " is no page address, and no line is one: this is no record";
        tracks_.clear();
        return false;
    }
    readUpTo_ = reading.end;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    if (reading.lastIsCut && writable)
        setAsideCutTail(fd, reading);
    if (!reading.badLines.empty()) {
        const bool one = reading.badLines.size() == 1;
        notice_ += (notice_.empty() ? path + ": " : "; ") + std::string(one ? "line " : "lines ") +
                   numberList(reading.badLines) +
                   (one ? " is no page address and is" : " are no page addresses and are") + " left out";
    }
    open_ = true;
    return true;
}

void DownloadRecord::setAsideCutTail(int fd, Reading& reading) {
    // The cut line is kept in "<record>.bad" before it leaves the record: nothing the user had is lost.
    std::string tail(static_cast<size_t>(reading.end - reading.lastStart), '\0');
    if (::pread(fd, tail.data(), tail.size(), reading.lastStart) != static_cast<ssize_t>(tail.size()))
        return;
    if (tail.back() != '\n')
        tail += '\n';
    const std::string badPath = path_ + ".bad";
    const FileHandle bad(::open(badPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644));
    if (bad.get() < 0 || !writeWhole(bad.get(), tail) || ::fsync(bad.get()) != 0)
        return;
    if (::ftruncate(fd, reading.lastStart) != 0 || ::fsync(fd) != 0)
        return;
    readUpTo_ = reading.lastStart;
    notice_ = path_ + ": line " + std::to_string(reading.badLines.back()) + " was cut off and is moved to " + badPath;
    reading.badLines.pop_back();
}

std::string DownloadRecord::failureText() const {
    if (errno == EWOULDBLOCK)
        return lockedTooLongText(path_);
    return path_ + ": " + std::strerror(errno);
}

void DownloadRecord::close() {
    open_ = false;
    tracks_.clear();
    readUpTo_ = 0;
    device_ = 0;
    inode_ = 0;
    error_.clear();
    notice_.clear();
}

bool DownloadRecord::contains(const Text& pageLink) const {
    return tracks_.count(trackIdentity(cp936ToUtf8(pageLink))) > 0;
}

bool DownloadRecord::catchUp(int fd, const struct stat& status) {
    // Cut or replaced by hand since: read again from the start (the record only grows).
    if (status.st_size < readUpTo_ || status.st_dev != device_ || status.st_ino != inode_)
        readUpTo_ = 0;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    Reading reading;
    if (!readFrom(fd, readUpTo_, reading))
        return false;
    readUpTo_ = reading.end;
    return true;
}

bool DownloadRecord::add(const Text& pageLink) {
    if (!open_ || pageLink.empty() || contains(pageLink))
        return open_;
    const FileHandle file(::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644));
    const int fd = file.get();
    struct stat status {};
    if (fd < 0 || !lockWithinBound(fd) || ::fstat(fd, &status) != 0) {
        error_ = failureText();
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error_ = path_ + ": not a regular file";
        return false;
    }
    // Lines other runs appended since this one read the record: a track they completed is not written twice.
    if (!catchUp(fd, status)) {
        error_ = failureText();
        return false;
    }
    if (contains(pageLink))
        return true;
    std::string line = cp936ToUtf8(pageLink) + "\n";
    // A last line without its newline (a hand edit) gets one first: two addresses never share a line.
    char last = '\n';
    if (readUpTo_ > 0 && ::pread(fd, &last, 1, readUpTo_ - 1) != 1) {
        error_ = failureText();
        return false;
    }
    if (last != '\n')
        line.insert(0, 1, '\n');
    // One write of the whole line, synced: a crash loses no line before the last.
    errno = 0;
    if (!writeWhole(fd, line) || ::fsync(fd) != 0) {
        error_ = path_ + ": " + std::strerror(errno != 0 ? errno : ENOSPC); // a short write sets no errno
        // No part of a line stays behind for the next reader.
        if (::ftruncate(fd, readUpTo_) == 0)
            ::fsync(fd);
        return false;
    }
    readUpTo_ += static_cast<off_t>(line.size());
    tracks_.insert(trackIdentity(cp936ToUtf8(pageLink)));
    return true;
}

} // namespace zd
