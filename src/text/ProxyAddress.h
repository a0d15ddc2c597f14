#pragma once
// A proxy as the user writes it: scheme://[user[:password]@]host:port, with
// the scheme http, socks5 (names resolved here) or socks5h (names resolved
// by the proxy). The same text goes to libcurl as it stands; the browser
// takes its parts.

#include "text/Text.h"

#include <cstdint>
#include <optional>

namespace zd {

struct ProxyAddress {
    Text scheme; // "http", "socks5" or "socks5h", in small letters
    Text host;   // a name, an IPv4 address, or an IPv6 address in brackets
    int32_t port = 0;
    Text user;     // percent-decoded; empty when none is given
    Text password; // percent-decoded
};

// The proxy that text names, or nothing when it is malformed: another scheme,
// no host, no port or one outside 1-65535, a path, blanks or control bytes.
std::optional<ProxyAddress> parseProxyAddress(const Text& text);

// scheme://host:port, without the credentials: what may be shown or logged.
Text proxyWithoutCredentials(const ProxyAddress& proxy);

// The text with the password of its user part left out ("http://me@host:1"),
// for keeping it where it could be read; any other text as it is.
Text proxyWithoutPassword(const Text& text);
// The text with password (percent-encoded) put after its user, when it names
// a user without one; otherwise as it is.
Text proxyWithPassword(const Text& text, const Text& password);

} // namespace zd
