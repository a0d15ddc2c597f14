#include "transfer/TransferAddress.h"

#include "text/Codec.h"
#include "text/PercentEncoding.h"

namespace zd {

TransferAddress splitTransferAddress(const Text& address) {
    TransferAddress parts;
    const Text lower = toLowerCase(address);
    parts.secure = leftPart(lower, 5) == "https";

    int32_t start = 1;
    if (leftPart(lower, 7) == "http://")
        start = 8;
    else if (leftPart(lower, 8) == "https://")
        start = 9;

    // The path starts at the first "/" after the host's own start, so a host that
    // also occurs inside the scheme ("http://t/x") cannot pull the scheme into the path.
    const int32_t slash = findText(lower, "/", start);
    const Text hostWithPort =
        slash == -1 ? middlePart(lower, start, textLength(lower)) : middlePart(lower, start, slash - start);
    const int32_t colon = findText(hostWithPort, ":");
    if (colon == -1) {
        parts.host = hostWithPort;
        parts.port = parts.secure ? 443 : 80;
    } else {
        parts.host = leftPart(hostWithPort, colon - 1);
        parts.port = textToInteger(middlePart(hostWithPort, colon + 1, textLength(hostWithPort)));
    }
    parts.path = slash == -1 ? Text("/") : middlePart(address, slash, textLength(address));
    return parts;
}

std::string encodeRequestPath(const Text& path) {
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
    const int32_t from = leftPosition + textLength(leftMarker);
    const int32_t rightPosition = findText(text, rightMarker, from, ignoreCase);
    if (rightPosition == -1)
        return {};
    return middlePart(text, from, rightPosition - from);
}

Text hostOfAddress(const Text& address, bool domainOnly, bool keepPort) {
    Text text = toLowerCase(address);
    if (rightPart(text, 1) != "/")
        text += "/";

    Text scheme = "https://";
    if (leftPart(text, 8) != scheme) {
        scheme = "http://";
        if (findText(text, scheme) == -1)
            text = scheme + text;
    }

    Text host = textBetween(text, scheme, "/");
    if (domainOnly) {
        const TextList labels = splitText(host, ".");
        if (labels.size() >= 2)
            host = labels[labels.size() - 2] + "." + labels.back();
    }
    if (!keepPort) {
        const int32_t colon = findText(host, ":");
        if (colon != -1)
            host = leftPart(host, colon - 1);
    }
    return host;
}

int32_t portOfAddress(const Text& address) {
    const Text host = hostOfAddress(address, false, true);
    const int32_t colon = findTextFromEnd(host, ":");
    if (colon == -1)
        return toLowerCase(leftPart(address, 5)) == "https" ? 443 : 80;
    return textToInteger(middlePart(host, colon + 1, textLength(host)));
}

Text pathOfAddress(const Text& address) {
    // The path starts at the first "/" after the scheme that hostOfAddress reads. Looking
    // for the host's text instead can land inside the scheme ("http://h/x" has an "h").
    int32_t hostStart = 1;
    if (findText(address, "https://", 1, true) == 1) {
        hostStart = 9;
    } else {
        const int32_t scheme = findText(address, "http://", 1, true);
        if (scheme != -1)
            hostStart = scheme + 7;
    }
    const int32_t slash = findText(address, "/", hostStart);
    if (slash == -1)
        return "/";
    return middlePart(address, slash, textLength(address));
}

} // namespace zd
