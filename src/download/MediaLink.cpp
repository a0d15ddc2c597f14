#include "download/MediaLink.h"

namespace zd {

Text cutBetween(const Text& text, const Text& startMarker, const Text& endMarker, int32_t startPosition) {
    const int32_t found = findText(text, startMarker, startPosition < 1 ? 1 : startPosition, true);
    if (found == -1)
        return cutFailed;
    const int32_t cut = found + textLength(startMarker);
    const int32_t end = findText(text, endMarker, cut, true);
    if (end == -1)
        return cutFailed;
    return middlePart(text, cut, end - cut);
}

} // namespace zd
