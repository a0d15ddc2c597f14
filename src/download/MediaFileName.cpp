#include "download/MediaFileName.h"

#include "text/Codec.h"

namespace zd {
namespace {

const Text unnamed = "\xCE\xB4\xC3\xFC\xC3\xFB"; // 未命名

bool isUnsafeByte(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '/' || c == '\\';
}

// The bytes the codec reads as the character at i, so that the name is cleaned as
// it will be converted: a lead byte and the next one when they make a character or
// are both 0x80 or above (one U+FFFD then), else the byte alone. A lead byte cannot
// hide the byte after it: "\x81/" decodes as U+FFFD and "/".
size_t characterBytes(std::string_view text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x81 || lead > 0xFE || i + 1 >= text.size())
        return 1;
    if (static_cast<unsigned char>(text[i + 1]) >= 0x80)
        return 2;
    const std::u16string decoded = cp936ToUtf16(text.substr(i, 2));
    return decoded.size() == 1 && decoded[0] != u'\xFFFD' ? 2 : 1;
}

// The stem cut at a character boundary so that stem + tail (ASCII) takes at
// most maxMediaFileNameBytes once converted to UTF-8.
Text fitted(Text stem, const Text& tail) {
    const size_t budget = maxMediaFileNameBytes - tail.size(); // the tail is ASCII
    // A byte becomes at most three in UTF-8 (a byte that is no character reads
    // as U+FFFD): most names fit without counting.
    if (stem.size() * 3 <= budget)
        return stem + tail;
    size_t utf8Bytes = 0, kept = 0;
    while (kept < stem.size()) {
        const size_t width = characterBytes(stem, kept);
        utf8Bytes += cp936ToUtf8(std::string_view(stem).substr(kept, width)).size();
        if (utf8Bytes > budget)
            break;
        kept += width;
    }
    stem.erase(kept);
    return stem + tail;
}

// The track name with every unsafe byte replaced; never empty, "." or "..".
Text safeStem(const Text& trackName) {
    Text stem;
    stem.reserve(trackName.size());
    for (size_t i = 0; i < trackName.size();) {
        const size_t width = characterBytes(trackName, i);
        const unsigned char c = static_cast<unsigned char>(trackName[i]);
        // A two-byte character: its trail byte may look like "\" but is not one.
        if (width == 2)
            stem += trackName.substr(i, 2);
        else
            stem += isUnsafeByte(c) ? '_' : static_cast<char>(c);
        i += width;
    }
    if (stem.empty() || stem == "." || stem == "..")
        stem = unnamed;
    return stem;
}

} // namespace

Text mediaFileName(const Text& trackName) {
    return fitted(safeStem(trackName), mediaFileExtension);
}

Text numberedMediaFileName(const Text& trackName, int32_t n) {
    if (n < 2)
        return mediaFileName(trackName);
    return fitted(safeStem(trackName), " (" + std::to_string(n) + ")" + mediaFileExtension);
}

Text freeMediaFileName(const Text& trackName, const std::function<bool(const Text& fileName)>& taken) {
    Text fileName = mediaFileName(trackName);
    for (int32_t n = 2; taken(fileName); ++n)
        fileName = numberedMediaFileName(trackName, n);
    return fileName;
}

std::filesystem::path fileInFolder(const std::filesystem::path& folder, const Text& fileName) {
    return folder / cp936ToUtf8(fileName);
}

bool isSafeMediaFileName(const Text& fileName) {
    // What cleaning a name would change, looked for in one pass: a long list is checked row by row.
    const size_t extension = mediaFileExtension.size();
    if (fileName.size() <= extension ||
        fileName.compare(fileName.size() - extension, extension, mediaFileExtension) != 0)
        return false;
    const std::string_view stem(fileName.data(), fileName.size() - extension);
    if (stem == "." || stem == "..")
        return false;
    for (size_t i = 0; i < stem.size();) {
        const size_t width = characterBytes(stem, i);
        if (width == 1 && isUnsafeByte(static_cast<unsigned char>(stem[i])))
            return false;
        i += width;
    }
    return fileName.size() * 3 <= maxMediaFileNameBytes || cp936ToUtf8(fileName).size() <= maxMediaFileNameBytes;
}

} // namespace zd
