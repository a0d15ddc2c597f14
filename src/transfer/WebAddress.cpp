/*
 * Splits an address into scheme, authority and rest, once, in the constructor, along one of two
 * paths. The request readings use the 1-based text searches that step over two-byte characters;
 * link and identity use plain byte searches. userInfo, host and port read the stored authority
 * again on each call. The request accessors read it in their own way, and requestPort also depends
 * on the stored reading.
 */
#include "transfer/WebAddress.h"

namespace zd {
namespace {

bool isSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Only a letter may come first; after it, digits, "+", "-" and "." are allowed too.
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Length of a leading scheme name before its ":", 0 when there is none.
size_t schemeNameLength(const Text& address) {
    // Stops at the first ":" or at the first character no scheme may hold; e.g. "mailto:x" gives
    // 6, and "a b:c", ":x" or a text with no ":" gives 0.
    for (size_t i = 0; i < address.size(); ++i) {
        if (address[i] == ':')
            return i;
        if (!isSchemeChar(address[i], i == 0))
            return 0;
    }
    return 0;
}

bool startsWithNoCase(const Text& text, const Text& lowerPrefix) {
    // substr stops at the text's end, so a text shorter than the prefix compares unequal instead
    // of throwing.
    return asciiLowerCase(text.substr(0, lowerPrefix.size())) == lowerPrefix;
}

Text textFrom(const Text& text, int32_t position) {
    // Converts a 1-based position to a 0-based offset; a position past the end gives an empty
    // text.
    return position - 1 < textLength(text) ? text.substr(static_cast<size_t>(position - 1)) : Text();
}

} // namespace

WebAddress::WebAddress(const Text& address, Reading reading) : reading_(reading) {
    secure_ = startsWithNoCase(address, "https");
    if (reading == Reading::request || reading == Reading::pageRequest) {
        // Positions count from 1 here, and the searches step over two-byte characters.
        int32_t scheme = -1;
        if (startsWithNoCase(address, "https://"))
            scheme = 1;
        else if (reading == Reading::request)
            scheme = startsWithNoCase(address, "http://") ? 1 : -1;
        else
            scheme = findText(address, "http://", 1, true);
        hasScheme_ = scheme != -1;
        int32_t start = 1;
        if (hasScheme_) {
            const int32_t nameLength = findText(address, ":", scheme) - scheme;
            scheme_ = middlePart(address, scheme, nameLength);
            start = scheme + nameLength + 3;
        }
        // The authority ends at the first "/" after it. With no "/", the whole remainder is the
        // authority and rest stays empty.
        const int32_t slash = findText(address, "/", start);
        rest_ = slash == -1 ? Text() : textFrom(address, slash);
        authority_ = slash == -1 ? textFrom(address, start) : middlePart(address, start, slash - start);
        if (reading == Reading::pageRequest && slash == -1) {
            // The page fetch has always looked for the host's end with a "/" put after the
            // text (unless it ends in one): a text whose last two-byte character is cut takes
            // that "/" into it, and names no host.
            const Text closed = !address.empty() && address.back() == '/' ? address : address + "/";
            if (findText(closed, "/", start) == -1)
                authority_.clear();
        }
        return;
    }

    size_t schemeLength = 0;
    if (reading == Reading::identity) {
        // Whatever comes before the first ":" is the scheme, letters or not; e.g. "local:track 5"
        // gives scheme "local" and authority "track 5".
        const size_t colon = address.find(':');
        hasScheme_ = colon != Text::npos;
        schemeLength = hasScheme_ ? colon : 0;
    } else {
        schemeLength = schemeNameLength(address);
        hasScheme_ = schemeLength > 0;
    }
    size_t authorityStart = 0;
    if (hasScheme_) {
        scheme_ = address.substr(0, schemeLength);
        authorityStart = schemeLength + 1;
    }
    // The "//" is optional, so "news:host/x" still yields the authority "host".
    if (address.compare(authorityStart, 2, "//") == 0)
        authorityStart += 2;
    // Without a scheme the authority starts at byte 0: "a.com?q" gives authority "a.com" and rest
    // "?q".
    const size_t authorityEnd = address.find_first_of("/?#", authorityStart);
    authority_ =
        address.substr(authorityStart, authorityEnd == Text::npos ? Text::npos : authorityEnd - authorityStart);
    rest_ = authorityEnd == Text::npos ? Text() : address.substr(authorityEnd);
}

Text WebAddress::path() const {
    // A rest that starts with "?" or "#" holds no path.
    if (rest_.empty() || rest_[0] != '/')
        return {};
    return rest_.substr(0, rest_.find_first_of("?#"));
}

namespace {

struct AuthorityParts {
    Text userInfo, host, port;
};

AuthorityParts authorityParts(const Text& authority) {
    AuthorityParts parts;
    // The last "@" ends the user info, so "a@b@host" gives the user info "a@b".
    const size_t at = authority.rfind('@');
    if (at != Text::npos)
        parts.userInfo = authority.substr(0, at);
    const Text hostPort = authority.substr(at == Text::npos ? 0 : at + 1);
    const size_t bracket = hostPort.rfind(']'); // an IPv6 host holds colons of its own
    // The search for the port's colon starts at the "]": "[::1]:8080" gives host "[::1]" and port
    // "8080".
    const size_t colon = hostPort.find(':', bracket == Text::npos ? 0 : bracket);
    parts.host = hostPort.substr(0, colon);
    if (colon != Text::npos)
        parts.port = hostPort.substr(colon + 1);
    return parts;
}

} // namespace

Text WebAddress::userInfo() const {
    return authorityParts(authority_).userInfo;
}

Text WebAddress::host() const {
    return authorityParts(authority_).host;
}

Text WebAddress::port() const {
    return authorityParts(authority_).port;
}

bool WebAddress::secure() const {
    return secure_;
}

Text WebAddress::requestHost(bool domainOnly, bool keepPort) const {
    Text host = toLowerCase(authority_);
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

int32_t WebAddress::requestPort() const {
    const int32_t colon =
        reading_ == Reading::pageRequest ? findTextFromEnd(authority_, ":") : findText(authority_, ":");
    if (colon == -1)
        return secure_ ? 443 : 80;
    return textToInteger(textFrom(authority_, colon + 1));
}

Text WebAddress::requestPath() const {
    return rest_.empty() ? Text("/") : rest_;
}

} // namespace zd
