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

} // namespace zd
