#pragma once
// Reading the media link out of a track page's media element.

#include "text/Text.h"

#include <optional>

namespace zd {

inline const Text mediaElementName = "media";
inline const Text mediaLinkStart = "/iosp/p.htm?";
inline const Text mediaLinkEnd = "\"";

// What reading a track page for its media link came to.
struct MediaLinkRead {
    enum Kind {
        noAnswer, // the page showed nothing usable in time (or was never opened)
        noLink,   // the page's media element holds no link
        link,     // url is the link the element holds
    };
    Kind kind = noAnswer;
    Text url; // only for link
};

// The text between the first startMarker at or after startPosition (below 1:
// the first character) and the next endMarker, letter case ignored; nothing
// when either marker is missing.
std::optional<Text> cutBetween(const Text& text, const Text& startMarker, const Text& endMarker, int32_t startPosition);

// The media address in the HTML of a page's media element (possibly empty),
// or noLink when the element holds none.
MediaLinkRead mediaLinkOf(const Text& elementHtml);

} // namespace zd
