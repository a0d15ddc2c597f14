/*
 * Turns a request path into its wire form, and cuts the text found between two markers after the
 * quote marker in each marker has been expanded.
 */
#include "transfer/TransferAddress.h"

#include "text/Codec.h"
#include "text/PercentEncoding.h"

namespace zd {

std::string encodeRequestPath(const Text& path) {
    // The conversion to UTF-8 comes first, so the percent-encoding works on UTF-8 bytes and not on
    // code-page-936 bytes.
    return percentEncodeUnsafeBytes(cp936ToUtf8(path));
}

namespace {

// "#引号" in code page 936.
const Text quoteMarker = "#\xD2\xFD\xBA\xC5";

Text expandQuoteMarker(const Text& marker) {
    return replaceText(marker, quoteMarker, "\"");
}

} // namespace

Text textBetween(const Text& text, const Text& left, const Text& right, int32_t start, bool ignoreCase) {
    const Text leftMarker = expandQuoteMarker(left);
    const Text rightMarker = expandQuoteMarker(right);

    const int32_t leftPosition = findText(text, leftMarker, start, ignoreCase);
    if (leftPosition == -1)
        return {};
    // The right marker is searched for from just past the left one, so the two never overlap; e.g.
    // a left marker "a=" found at 3 gives from 5.
    const int32_t from = leftPosition + textLength(leftMarker);
    const int32_t rightPosition = findText(text, rightMarker, from, ignoreCase);
    if (rightPosition == -1)
        return {};
    // When the right marker follows the left one directly, the length is 0 and the result is
    // empty.
    return middlePart(text, from, rightPosition - from);
}

} // namespace zd
