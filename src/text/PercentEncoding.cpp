/*
 * Turns bytes into %XX escapes and back. One template walks the input byte by byte, and each
 * public encoder passes it a predicate that decides which bytes stay as they are. Decoding reads
 * the two hex digits after each "%" through hexValue.
 */
#include "text/PercentEncoding.h"

namespace zd {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Every byte for which keep is false written as %XX.
template <typename Keep> std::string percentEncode(std::string_view bytes, Keep keep) {
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (keep(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            // The high nibble comes first and then the low one, in capitals: byte 0xE4 gives
            // "%E4".
            encoded += hexDigits[byte >> 4];
            encoded += hexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a byte that is no hex digit, and percentDecode tests for it before using the value.
    return -1;
}

} // namespace

std::string percentEncodeUnsafeBytes(std::string_view bytes) {
    return percentEncode(bytes, [](unsigned char byte) { return byte > 0x20 && byte < 0x7F; });
}

std::string percentEncodeAllButUnreserved(std::string_view bytes) {
    return percentEncode(bytes, [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    });
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // A "%" needs two more bytes. With "a%4", i is 1 and i + 2 is 3, which equals the size, so
        // the whole decode fails rather than keeping the stray "%".
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
            return std::nullopt;
        decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        // This skips the two digits, and the loop's ++i then moves past the second one.
        i += 2;
    }
    return decoded;
}

} // namespace zd
