#pragma once
// The file TagLib reads and rewrites, reached through plain pread and pwrite so
// that every read and write is checked: TagLib's own file stream drops a write
// that fails, and a full disk would then leave a file cut short that still
// claimed to be tagged.

#include <tiostream.h>

#include <string>

namespace zd {

class CheckedFileStream : public TagLib::IOStream {
public:
    // Opens path to read and write, or only to read when writing is refused or not asked for.
    explicit CheckedFileStream(const std::string& path, bool readOnly = false);
    ~CheckedFileStream() override;

    // A read or write went wrong (not merely a read at the end of the file); nothing
    // is written after that.
    bool failed() const { return failed_; }
    // Some byte of the file may have changed.
    bool wrote() const { return wrote_; }

    TagLib::FileName name() const override { return path_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return readOnly_; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return position_; }
    long length() override;
    void truncate(long length) override;

private:
    // All of count bytes from at; fewer only at the end of the file.
    size_t readAt(long at, char* out, size_t count);
    bool writeAt(long at, const char* data, size_t count);
    // The bytes from `from` to the end of the file, moved to begin at `to`.
    bool moveTail(long from, long to);

    std::string path_;
    int fd_ = -1;
    bool readOnly_ = true;
    bool failed_ = false;
    bool wrote_ = false;
    long position_ = 0;
};

} // namespace zd
