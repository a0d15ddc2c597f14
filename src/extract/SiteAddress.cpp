#include "extract/SiteAddress.h"

#include <vector>

namespace zd {
namespace {

struct AddressParts {
    Text scheme;    // lower case, without ":"
    Text authority; // host[:port], possibly with user info
    Text path;      // from the first "/", without query and fragment
};

bool isSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Length of a leading "scheme:" (without the colon), 0 when there is none.
size_t schemeLength(const Text& address) {
    for (size_t i = 0; i < address.size(); ++i) {
        if (address[i] == ':')
            return i;
        if (!isSchemeChar(address[i], i == 0))
            return 0;
    }
    return 0;
}

AddressParts splitAddress(const Text& address) {
    AddressParts parts;
    Text rest = address;
    const size_t schemeLen = schemeLength(address);
    if (schemeLen > 0) {
        parts.scheme = asciiLowerCase(address.substr(0, schemeLen));
        rest = address.substr(schemeLen + 1);
    } else {
        parts.scheme = "http";
    }
    if (rest.rfind("//", 0) == 0)
        rest.erase(0, 2);
    const size_t authorityEnd = rest.find_first_of("/?#");
    parts.authority = rest.substr(0, authorityEnd);
    if (authorityEnd != Text::npos && rest[authorityEnd] == '/') {
        const size_t pathEnd = rest.find_first_of("?#", authorityEnd);
        parts.path = rest.substr(authorityEnd, pathEnd == Text::npos ? Text::npos : pathEnd - authorityEnd);
    }
    return parts;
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
    const size_t schemeLen = schemeLength(address);
    if (schemeLen == 0)
        return false;
    const Text scheme = asciiLowerCase(address.substr(0, schemeLen));
    if (scheme != "http" && scheme != "https")
        return false;
    // "http:" must be followed by "//" and a host; control bytes anywhere
    // would be read differently by the browser and by the transfer.
    if (address.compare(schemeLen + 1, 2, "//") != 0)
        return false;
    for (const char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    const AddressParts parts = splitAddress(address);
    const size_t at = parts.authority.rfind('@');
    const Text host = at == Text::npos ? parts.authority : parts.authority.substr(at + 1);
    return !host.empty() && host[0] != ':';
}

Text resolveLink(const Text& pageAddress, const Text& link) {
    if (schemeLength(link) > 0)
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
