#pragma once
// Percent-encoding (%XX) in the forms the program needs, in one place.

#include <optional>
#include <string>
#include <string_view>

namespace zd {

// Bytes that may not stand in an HTTP request line (controls, the blank, DEL
// and every 8-bit byte) written as %XX; everything else, "%" included, stays
// as it is, so an address that is already encoded passes unchanged.
std::string percentEncodeUnsafeBytes(std::string_view bytes);

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// written as %XX: a value that may then stand in any part of an address.
std::string percentEncodeAllButUnreserved(std::string_view bytes);

// %XX sequences decoded; nothing when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace zd
