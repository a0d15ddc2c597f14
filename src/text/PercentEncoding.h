#pragma once
// Bytes that may not stand in an HTTP request line (controls, the blank, DEL
// and every 8-bit byte) written as %XX; everything else, "%" included, stays
// as it is, so an address that is already encoded passes unchanged.

#include <string>
#include <string_view>

namespace zd {

std::string percentEncodeUnsafeBytes(std::string_view bytes);

} // namespace zd
