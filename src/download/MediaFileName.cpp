#include "download/MediaFileName.h"

#include "text/Codec.h"

namespace zd {
namespace {

const Text unnamed = "\xCE\xB4\xC3\xFC\xC3\xFB"; // 未命名

bool isUnsafeByte(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '/' || c == '\\';
}

} // namespace

Text mediaFileName(const Text& trackName) {
    Text stem;
    stem.reserve(trackName.size());
    for (size_t i = 0; i < trackName.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(trackName[i]);
        if (c >= 0x80 && i + 1 < trackName.size()) {
            // A two-byte character: its trail byte may look like "/" or "\" but is not one.
            stem += trackName.substr(i, 2);
            ++i;
        } else {
            stem += isUnsafeByte(c) ? '_' : static_cast<char>(c);
        }
    }
    if (stem.empty() || stem == "." || stem == "..")
        stem = unnamed;

    // Keep whole characters while the UTF-8 name fits.
    const size_t budget = maxMediaFileNameBytes - mediaFileExtension.size();
    size_t utf8Bytes = 0, kept = 0;
    while (kept < stem.size()) {
        const size_t width = (static_cast<unsigned char>(stem[kept]) >= 0x80 && kept + 1 < stem.size()) ? 2 : 1;
        utf8Bytes += cp936ToUtf8(std::string_view(stem).substr(kept, width)).size();
        if (utf8Bytes > budget)
            break;
        kept += width;
    }
    stem.erase(kept);
    return stem + mediaFileExtension;
}

} // namespace zd
