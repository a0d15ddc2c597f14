// Cutting addresses into host, port and path, as both requests read them (the
// page fetch and the transfer), resolving links, and cutting between markers.
// Input: a start byte, a flag byte, then address, link, left and right
// marker separated by zero bytes.

#include "FuzzInput.h"
#include "extract/SiteAddress.h"
#include "transfer/TransferAddress.h"
#include "transfer/WebAddress.h"

namespace zd {
namespace {

// Both readings must agree on well-formed addresses that begin with their
// scheme or name none. (In a broken text a lead byte may take the "/" after it.)
bool comparableAddress(const Text& address) {
    if (!fuzz::isWellFormed(address))
        return false;
    const Text lower = fuzz::asciiLower(address);
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.find("://") == Text::npos;
}

void checkAddress(const Text& address, bool domainOnly, bool keepPort) {
    const WebAddress page(address, WebAddress::Reading::pageRequest);
    const Text host = page.requestHost(domainOnly, keepPort);
    ZD_FUZZ_EXPECT(toLowerCase(host) == host);
    if (!keepPort)
        ZD_FUZZ_EXPECT(findText(host, ":") == -1);
    const Text path = page.requestPath();
    ZD_FUZZ_EXPECT(leftPart(path, 1) == "/");
    page.requestPort();

    const WebAddress transfer(address, WebAddress::Reading::request);
    const Text transferHost = transfer.requestHost();
    ZD_FUZZ_EXPECT(toLowerCase(transferHost) == transferHost);
    ZD_FUZZ_EXPECT(leftPart(transfer.requestPath(), 1) == "/");
    transfer.requestPort();
    if (comparableAddress(address)) {
        ZD_FUZZ_EXPECT(page.requestHost() == transferHost);
        ZD_FUZZ_EXPECT(path == transfer.requestPath());
    }
    // The other readings take any text too.
    for (const WebAddress::Reading reading : {WebAddress::Reading::link, WebAddress::Reading::identity}) {
        const WebAddress parts(address, reading);
        parts.userInfo();
        parts.host();
        parts.port();
        parts.path();
    }
}

void checkLink(const Text& pageAddress, const Text& link) {
    const Text root = siteRootOf(pageAddress);
    if (!root.empty())
        ZD_FUZZ_EXPECT(root.find("://") != Text::npos && root.back() == '/');
    const Text resolved = resolveLink(pageAddress, link);
    if (root.empty() || link.empty() || link[0] == '/' || link[0] == '?' || link[0] == '#' ||
        link.find(':') != Text::npos)
        return;
    // A relative link lands under the page's site with its dot segments gone.
    const Text origin = root.substr(0, root.size() - 1);
    ZD_FUZZ_EXPECT(resolved.compare(0, origin.size(), origin) == 0);
    const Text path = resolved.substr(origin.size(), resolved.find_first_of("?#", origin.size()) - origin.size());
    ZD_FUZZ_EXPECT(leftPart(path, 1) == "/");
    for (const Text& segment : fuzz::splitBytes(path, "/"))
        ZD_FUZZ_EXPECT(segment != "." && segment != "..");
}

void checkBetween(const Text& text, const Text& left, const Text& right, int32_t start, bool ignoreCase) {
    const Text between = textBetween(text, left, right, start, ignoreCase);
    if (between.empty())
        return;
    // What comes back stands in the text between the two markers.
    const Text quote = "#\xD2\xFD\xBA\xC5";
    const Text whole = replaceText(left, quote, "\"") + between + replaceText(right, quote, "\"");
    if (ignoreCase)
        ZD_FUZZ_EXPECT(fuzz::asciiLower(text).find(fuzz::asciiLower(whole)) != Text::npos);
    else
        ZD_FUZZ_EXPECT(text.find(whole) != Text::npos);
}

} // namespace
} // namespace zd

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zd;
    if (size < 2)
        return 0;
    const int32_t start = static_cast<int8_t>(data[0]);
    const uint8_t flags = data[1];
    const TextList pieces = fuzz::piecesOf(fuzz::bytesOf(data + 2, size - 2), 4);
    checkAddress(pieces[0], (flags & 1) != 0, (flags & 2) != 0);
    checkLink(pieces[0], pieces[1]);
    checkBetween(pieces[0], pieces[2], pieces[3], start, (flags & 4) != 0);
    return 0;
}
