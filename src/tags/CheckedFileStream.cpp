/*
 * A TagLib file stream over a POSIX descriptor that records any failed read, write, stat or
 * truncate in failed_ and then refuses further writes. Reads and writes are positioned at
 * position_ through pread and pwrite, and are retried on EINTR and on short counts. insert and
 * removeBlock shift the file's tail with moveTail in fixed-size blocks, then write or truncate.
 * wrote_ notes whether the file may have been changed.
 */
#include "tags/CheckedFileStream.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

namespace {

constexpr size_t moveBlock = 1 << 16;
constexpr unsigned long largestBlock = 0xffffffffUL; // what a TagLib::ByteVector holds

} // namespace

CheckedFileStream::CheckedFileStream(const std::string& path, bool readOnly) : path_(path) {
    if (!readOnly) {
        // When the read-write open fails, readOnly_ is set and a read-only open is tried instead.
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        readOnly_ = fd_ < 0;
    }
    if (fd_ < 0)
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

CheckedFileStream::~CheckedFileStream() {
    if (fd_ >= 0)
        ::close(fd_);
}

size_t CheckedFileStream::readAt(long at, char* out, size_t count) {
    size_t done = 0;
    // A zero-byte read at end of file stops the loop without marking failure; only an error sets
    // failed_, so callers must compare the count returned.
    while (done < count && at >= 0) {
        const ssize_t n = ::pread(fd_, out + done, count - done, at + static_cast<long>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed_ = true;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool CheckedFileStream::writeAt(long at, const char* data, size_t count) {
    // Once anything has failed, every later write is refused, so a half-done edit is not
    // continued.
    if (failed_ || readOnly_ || at < 0) {
        failed_ = true;
        return false;
    }
    // wrote_ is set before any bytes go out, so it stays true even when the write then fails
    // partway.
    wrote_ = wrote_ || count > 0;
    for (size_t done = 0; done < count;) {
        const ssize_t n = ::pwrite(fd_, data + done, count - done, at + static_cast<long>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

TagLib::ByteVector CheckedFileStream::readBlock(unsigned long length) {
    if (!isOpen() || position_ < 0)
        return {};
    // A count read from a damaged box may be far beyond the file: never more than is there.
    const long end = this->length();
    // With a length of 1000, position 900 and a request for 5000, only 100 bytes are allocated and
    // read.
    const unsigned long there = end > position_ ? static_cast<unsigned long>(end - position_) : 0;
    TagLib::ByteVector block(static_cast<unsigned int>(std::min({length, there, largestBlock})));
    block.resize(static_cast<unsigned int>(readAt(position_, block.data(), block.size())));
    // The position advances by the bytes actually read, which may be fewer than were allocated.
    position_ += static_cast<long>(block.size());
    return block;
}

void CheckedFileStream::writeBlock(const TagLib::ByteVector& data) {
    if (writeAt(position_, data.data(), data.size()))
        position_ += static_cast<long>(data.size());
}

bool CheckedFileStream::moveTail(long from, long to) {
    const long end = length();
    if (failed_ || from > end)
        return false;
    std::vector<char> block(moveBlock);
    if (to > from) {
        // Growing: the last block first, so that no byte is overwritten before it is moved.
        for (long stop = end; stop > from;) {
            // With end 150000 and from 0, the blocks go 84464..150000, then 18928..84464, then
            // 0..18928.
            const long begin = std::max(from, stop - static_cast<long>(moveBlock));
            const size_t count = static_cast<size_t>(stop - begin);
            if (readAt(begin, block.data(), count) != count || !writeAt(begin + (to - from), block.data(), count))
                return false;
            stop = begin;
        }
        return true;
    }
    // Shrinking copies from the front, where each destination lies before its source, so no unread
    // byte is overwritten.
    for (long begin = from; begin < end;) {
        const size_t count = static_cast<size_t>(std::min(static_cast<long>(moveBlock), end - begin));
        if (readAt(begin, block.data(), count) != count || !writeAt(begin - (from - to), block.data(), count))
            return false;
        begin += static_cast<long>(count);
    }
    // Moving the tail down leaves stale bytes past the new end; truncating removes them.
    truncate(end - (from - to));
    return !failed_;
}

void CheckedFileStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
    const long at = static_cast<long>(start);
    const long tail = at + static_cast<long>(replace);
    // Replacing 10 bytes at 100 with 16 moves the tail from 110 to 116 before the data is written
    // at 100; when the sizes are equal, nothing is moved.
    if (data.size() != replace && !moveTail(tail, at + static_cast<long>(data.size())))
        return;
    position_ = at;
    writeBlock(data);
}

void CheckedFileStream::removeBlock(unsigned long start, unsigned long length) {
    // position_ moves to start only when the move and the truncate succeeded.
    if (moveTail(static_cast<long>(start + length), static_cast<long>(start)))
        position_ = static_cast<long>(start);
}

void CheckedFileStream::seek(long offset, Position p) {
    const long base = p == Beginning ? 0 : p == Current ? position_ : length();
    // A seek to before the start is ignored, and the position stays where it was.
    if (base + offset >= 0)
        position_ = base + offset;
}

long CheckedFileStream::length() {
    struct stat status {};
    // A failed stat reports a length of 0 and marks the stream failed, which blocks later writes.
    if (!isOpen() || ::fstat(fd_, &status) != 0) {
        failed_ = true;
        return 0;
    }
    return static_cast<long>(status.st_size);
}

void CheckedFileStream::truncate(long length) {
    if (failed_ || readOnly_ || length < 0 || ::ftruncate(fd_, length) != 0) {
        failed_ = true;
        return;
    }
    wrote_ = true;
}

} // namespace zd
