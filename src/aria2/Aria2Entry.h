#pragma once
// What aria2 is handed for one track, whether in an input file or over its
// JSON-RPC interface: the media address as the download would request it, the
// file name and folder the download would write, the two headers the download
// sends, the proxy and the speed limit of the run, and how aria2 must treat
// the file. One place for these values, so both hand-offs agree.

#include "download/TrackDownload.h"
#include "text/Text.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zd {

struct Aria2Entry {
    std::string address;   // the media address with unsafe bytes percent-encoded: ASCII
    std::string out;       // the file name inside dir, UTF-8
    std::string dir;       // the save folder as the file system names it, ending in "/"
    std::string referer;   // the site's root address
    std::string userAgent; // the tablet identification, without the blank the header line puts first
    std::string proxy;     // "http://host:port", without credentials; empty for none
    std::string proxyUser; // percent-decoded; empty for none
    std::string proxyPassword;
    int64_t maxBytesPerSecond = 0; // the download's speed limit; 0 for none
};

// One option of an entry, as aria2 names it; a name may come more than once ("header").
using Aria2Option = std::pair<std::string, std::string>;

// The entry of a job whose media link was read (job.mediaUrl, a web address),
// going through job.proxy (an http proxy, or none: see aria2TakesProxy), at
// most maxBytesPerSecond (0 for no limit).
Aria2Entry aria2EntryOf(const DownloadJob& job, int64_t maxBytesPerSecond);

// The entry's options, in the order an input file lists them: out, dir, the
// headers; aria2 follows neither a torrent nor a metalink and neither renames
// nor overwrites a file, so that it saves only what it is sent and only under
// the name the row shows; then the proxy (in place of any the daemon has of
// its own) and the speed limit when there are.
std::vector<Aria2Option> aria2Options(const Aria2Entry& entry);

// One entry of an aria2 input file (aria2c -i): the media address, then its
// options (aria2Options), one indented name=value line each.
std::string aria2InputEntry(const Aria2Entry& entry);

// aria2 has no SOCKS: only no proxy (empty) or an http one can be handed on.
bool aria2TakesProxy(const Text& proxy);

// The name (out, or out's control file out.aria2) of the first thing in the
// entry's folder that is there but is no regular file: a link, dangling or
// not, a fifo, a folder. aria2 opens dir/out and follows what it finds there,
// so such a row is not handed on. Empty when there is none, or when the folder
// cannot be looked into here (a daemon on another machine has its own).
std::string aria2OddEntryInFolder(const Aria2Entry& entry);

// The note of a row not handed on for aria2OddEntryInFolder, followed by the name, UTF-8.
inline constexpr const char* aria2OddEntryNote = "保存目录中的同名项不是普通文件，未交给 aria2：";

} // namespace zd
