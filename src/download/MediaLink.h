#pragma once
// Reading the media link out of a track page's media element.

#include "text/Text.h"

namespace zd {

inline const Text mediaElementName = "media";
inline const Text mediaLinkStart = "/iosp/p.htm?";
inline const Text mediaLinkEnd = "\"";
inline const Text cutFailed = "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC"; // 获取失败

// The text between the first startMarker at or after startPosition (below 1:
// the first character) and the next endMarker, letter case ignored;
// "获取失败" when either marker is missing.
Text cutBetween(const Text& text, const Text& startMarker, const Text& endMarker, int32_t startPosition);

// The media address in the HTML of a page's media element, or "获取失败".
inline Text mediaLinkOf(const Text& elementHtml) {
    return cutBetween(elementHtml, mediaLinkStart, mediaLinkEnd, 0);
}

} // namespace zd
