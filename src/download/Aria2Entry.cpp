#include "download/Aria2Entry.h"

#include "extract/SiteAddress.h"
#include "text/Codec.h"
#include "text/PercentEncoding.h"

namespace zd {

Aria2Entry aria2EntryOf(const Text& mediaUrl, const Text& fileName, const Text& folder, const Text& siteRoot) {
    Aria2Entry entry;
    // The address stays the bytes it was read as; aria2 gets them as the download would send them.
    entry.address = percentEncodeUnsafeBytes(mediaUrl);
    entry.out = cp936ToUtf8(fileName);
    entry.dir = cp936ToUtf8(folder);
    if (entry.dir.empty() || entry.dir.back() != '/')
        entry.dir += '/';
    entry.referer = cp936ToUtf8(siteRoot);
    entry.userAgent = cp936ToUtf8(tabletUserAgent.substr(1));
    return entry;
}

} // namespace zd
