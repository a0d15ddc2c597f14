// Cutting the media address out of a media element's HTML.
// Input: a position byte, then text, start marker, end marker, and a prefix
// and link for a built element, separated by zero bytes.

#include "FuzzInput.h"
#include "download/MediaLink.h"

namespace zd {
namespace {

void checkCut(const Text& text, const Text& startMarker, const Text& endMarker, int32_t position) {
    const std::optional<Text> found = cutBetween(text, startMarker, endMarker, position);
    if (!found || found->empty())
        return;
    const Text& cut = *found;
    // The cut stands in the text between the markers, and holds no end marker of its own.
    ZD_FUZZ_EXPECT(fuzz::asciiLower(text).find(fuzz::asciiLower(startMarker + cut + endMarker)) != Text::npos);
    if (!endMarker.empty())
        ZD_FUZZ_EXPECT(findText(cut, endMarker, 1, true) == -1);
}

// An element built around a known link gives that link back.
void checkElement(const Text& prefix, const Text& link, const Text& suffix) {
    const Text element = prefix + mediaLinkStart + link + mediaLinkEnd + suffix;
    const bool firstStart = findText(element, mediaLinkStart, 1, true) == textLength(prefix) + 1;
    const bool firstEnd = findText(link + mediaLinkEnd, mediaLinkEnd) == textLength(link) + 1;
    if (firstStart && firstEnd) {
        const MediaLinkRead read = mediaLinkOf(element);
        ZD_FUZZ_EXPECT(read.kind == MediaLinkRead::link && read.url == link);
    }
    const MediaLinkRead found = mediaLinkOf(prefix + link);
    ZD_FUZZ_EXPECT(found.kind == MediaLinkRead::noLink || findText(found.url, mediaLinkEnd) == -1);
}

} // namespace
} // namespace zd

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zd;
    if (size < 1)
        return 0;
    const int32_t position = static_cast<int8_t>(data[0]);
    const TextList pieces = fuzz::piecesOf(fuzz::bytesOf(data + 1, size - 1), 5);
    checkCut(pieces[0], pieces[1], pieces[2], position);
    checkElement(pieces[3], pieces[4], pieces[0]);
    return 0;
}
