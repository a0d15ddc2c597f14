#pragma once
// What aria2 is handed for one track, whether in an input file or over its
// JSON-RPC interface: the media address as the download would request it, the
// file name and folder the download would write, and the two headers the
// download sends. One place for these values, so both hand-offs agree.

#include "text/Text.h"

#include <string>

namespace zd {

struct Aria2Entry {
    std::string address;   // the media address with unsafe bytes percent-encoded: ASCII
    std::string out;       // the file name inside dir, UTF-8
    std::string dir;       // the save folder, UTF-8, ending in "/"
    std::string referer;   // the site's root address
    std::string userAgent; // the tablet identification, without the blank the header line puts first
};

// The entry of a track whose media link was read: mediaUrl (a web address),
// fileName and folder as the row and the settings hold them (code page 936).
Aria2Entry aria2EntryOf(const Text& mediaUrl, const Text& fileName, const Text& folder, const Text& siteRoot);

} // namespace zd
