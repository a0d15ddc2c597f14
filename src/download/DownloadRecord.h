#pragma once
// The record of what was downloaded: one line per track that ended complete,
// naming the track by its page's address (not by its file, which a collector
// moves into a library). A track in the record counts as downloaded whatever
// the save folder holds. One record may serve several folders and categories.
// A record that cannot be read as one is reported and never written.

#include "text/Text.h"

#include <string>
#include <unordered_set>

namespace zd {

class DownloadRecord {
public:
    // Reads the record at path (UTF-8); a file that does not exist yet is an
    // empty record. False, with why in error(), for a file that cannot be read
    // or holds a line that is no web address (blank lines and "#" lines aside).
    bool open(const std::string& path);
    bool isOpen() const { return open_; }
    void close();
    bool contains(const Text& pageLink) const { return links_.count(pageLink) > 0; }
    // Appends the page's address as a line and flushes it to the disk; a link
    // in the record already is not written again. False when it could not be written.
    bool add(const Text& pageLink);
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::unordered_set<Text> links_;
    bool open_ = false;
    std::string error_;
};

} // namespace zd
