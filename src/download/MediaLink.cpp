/*
 * Cuts out the text between two markers, letter case ignored, and reads a media element's link
 * from it; an empty link still counts as a link.
 */
#include "download/MediaLink.h"

namespace zd {

std::optional<Text> cutBetween(const Text& text, const Text& startMarker, const Text& endMarker,
                               int32_t startPosition) {
    const int32_t found = findText(text, startMarker, startPosition < 1 ? 1 : startPosition, true);
    if (found == -1)
        return std::nullopt;
    // Positions count from 1: a marker of length 13 found at 10 starts the cut at 23.
    const int32_t cut = found + textLength(startMarker);
    const int32_t end = findText(text, endMarker, cut, true);
    if (end == -1)
        return std::nullopt;
    return middlePart(text, cut, end - cut);
}

MediaLinkRead mediaLinkOf(const Text& elementHtml) {
    const std::optional<Text> url = cutBetween(elementHtml, mediaLinkStart, mediaLinkEnd, 0);
    if (!url)
        return {MediaLinkRead::noLink, {}};
    return {MediaLinkRead::link, *url};
}

} // namespace zd
