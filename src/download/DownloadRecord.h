#pragma once
// The record of what was downloaded: one line per track that ended complete,
// naming the track by its page's address (not by its file, which a collector
// moves into a library). A track in the record counts as downloaded whatever
// the save folder holds. One record may serve several folders and categories,
// and several runs at once: each line is appended whole under a lock.
// A record is the user's own file: a link to it is followed, lines the user
// or a crash spoiled are set aside with a notice, and a file that cannot be
// read, or holds no page address at all, is reported and never written.

#include "text/Text.h"

#include <string>
#include <unordered_set>

#include <sys/stat.h>

namespace zd {

// A track's identity: its page address (UTF-8) spelled one way, whatever case,
// default port or http/https it is written with. The record and the
// library's catalogue name tracks by it.
std::string trackIdentity(const std::string& pageAddress);

class DownloadRecord {
public:
    // Reads the record at path (as the file system names it); a file that does not exist yet is an
    // empty record. A cut last line (a crash's torn or zero-filled tail) is
    // moved to "<path>.bad"; any other line that is no web address is left
    // where it is and out of the record; notice() names them. False, with why
    // in error(), for a file that cannot be read or holds no page address but
    // other lines (blank lines and "#" lines aside).
    bool open(const std::string& path);
    bool isOpen() const { return open_; }
    void close();
    // Whether the track is in the record, whatever case, default port or
    // http/https its page address is spelled with.
    bool contains(const Text& pageLink) const;
    // Appends the page's address as a line and flushes it to the disk; a link
    // in the record already, also one another run wrote since, is not written
    // again. False when it could not be written.
    bool add(const Text& pageLink);
    const std::string& error() const { return error_; }
    // What open() set aside, by line number; empty when every line was whole.
    const std::string& notice() const { return notice_; }

private:
    struct Reading;
    bool readFrom(int fd, off_t from, Reading& reading);
    void setAsideCutTail(int fd, Reading& reading);
    bool catchUp(int fd, const struct stat& status);
    // The path and errno's cause, said once for every step that may fail.
    std::string failureText() const;

    std::string path_;
    std::unordered_set<Text> tracks_; // by trackIdentity
    off_t readUpTo_ = 0;              // the bytes of the file read into tracks_
    dev_t device_ = 0;                // the file they were read from
    ino_t inode_ = 0;
    bool open_ = false;
    std::string error_;
    std::string notice_;
};

} // namespace zd
