#pragma once
// A proxy as the user writes it: scheme://[user[:password]@]host:port, with
// the scheme http, socks5 (names resolved here) or socks5h (names resolved
// by the proxy). An "@" inside the credentials is written %40 (a ":" inside
// the user %3A), and every %XX stands for a byte of UTF-8: whichever client
// carries them (libcurl, the browser, aria2), the user and password reach
// the proxy as their UTF-8 bytes.

#include "text/Text.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zd {

struct ProxyAddress {
    Text scheme; // "http", "socks5" or "socks5h", in small letters
    Text host;   // a name, an IPv4 address, or an IPv6 address in brackets
    int32_t port = 0;
    Text user;     // percent-decoded, in code page 936 like every Text; empty when none is given
    Text password; // percent-decoded, in code page 936
};

// The proxy that text names, or nothing when it is malformed: another scheme,
// no host, no port or one outside 1-65535, a path, blanks or control bytes,
// a second "@", or credentials that are no UTF-8 code page 936 can hold.
std::optional<ProxyAddress> parseProxyAddress(const Text& text);

// scheme://host:port, without the credentials: what may be shown or logged.
Text proxyWithoutCredentials(const ProxyAddress& proxy);

// The text with whatever may be a password left out ("http://me@host:1",
// "me@host:1"), well formed or not, for keeping it where it could be read;
// a text with no "@" as it is.
Text proxyWithoutPassword(const Text& text);
// Where that password stands in text: its first byte and its length (0 for
// an empty one after a ":"); nothing when the text has no place for one.
// The same in the text's UTF-8, where no byte of a character is an "@" or ":".
struct PasswordPlace {
    size_t begin = 0;
    size_t length = 0;
};
std::optional<PasswordPlace> proxyPasswordPlace(std::string_view text);
// The text with password (its UTF-8, percent-encoded) put after its user,
// when it names a user without one; otherwise as it is.
Text proxyWithPassword(const Text& text, const Text& password);

// The proxy text as libcurl takes it (CURLOPT_PROXY): in UTF-8, with the
// credentials percent-encoded from their UTF-8. The empty text for none;
// nothing when text names no proxy.
std::optional<std::string> libcurlProxy(const Text& text);

} // namespace zd
