#include "extract/SiteAddress.h"

#include "transfer/WebAddress.h"

#include <vector>

namespace zd {
namespace {

// The link reading of the address; without a scheme, "http" is meant.
struct AddressParts {
    Text scheme;    // lower case, without ":"
    Text authority; // host[:port], possibly with user info
    Text path;      // from the first "/", without query and fragment
};

AddressParts splitAddress(const Text& address) {
    const WebAddress parts(address);
    return {parts.hasScheme() ? asciiLowerCase(parts.scheme()) : Text("http"), parts.authority(), parts.path()};
}

// Removes "." and ".." segments the way a browser does.
Text removeDotSegments(const Text& path) {
    std::vector<Text> kept;
    size_t pos = 1; // path starts with "/"
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == Text::npos)
            next = path.size();
        const Text segment = path.substr(pos, next - pos);
        const bool last = next == path.size();
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
            if (last)
                kept.emplace_back();
        } else if (segment == ".") {
            if (last)
                kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        pos = next + 1;
    }
    Text out;
    for (const Text& segment : kept)
        out += "/" + segment;
    return out.empty() ? "/" : out;
}

} // namespace

Text siteRootOf(const Text& pageAddress) {
    const AddressParts parts = splitAddress(pageAddress);
    if (parts.authority.empty())
        return {};
    return parts.scheme + "://" + parts.authority + "/";
}

bool isWebAddress(const Text& address) {
    const WebAddress parts(address);
    const Text scheme = asciiLowerCase(parts.scheme());
    if (scheme != "http" && scheme != "https")
        return false;
    // "http:" must be followed by "//" and a host; control bytes anywhere
    // would be read differently by the browser and by the transfer.
    if (address.compare(scheme.size() + 1, 2, "//") != 0)
        return false;
    for (const char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    const Text host = parts.host();
    return !host.empty() && host[0] != ':';
}

Text resolveLink(const Text& pageAddress, const Text& link) {
    if (WebAddress(link).hasScheme())
        return link;
    const AddressParts page = splitAddress(pageAddress);
    const Text origin = page.scheme + "://" + page.authority;
    if (link.rfind("//", 0) == 0)
        return page.scheme + ":" + link;
    if (link.empty())
        return pageAddress;
    if (link[0] == '/')
        return origin + link;
    if (link[0] == '?' || link[0] == '#') {
        const size_t cut = pageAddress.find(link[0] == '?' ? "?" : "#");
        return pageAddress.substr(0, cut) + link;
    }
    const Text folder = page.path.empty() ? "/" : page.path.substr(0, page.path.rfind('/') + 1);
    const size_t tail = link.find_first_of("?#");
    const Text linkPath = link.substr(0, tail);
    const Text linkTail = tail == Text::npos ? Text() : link.substr(tail);
    return origin + removeDotSegments(folder + linkPath) + linkTail;
}

} // namespace zd
