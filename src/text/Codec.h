#pragma once
// The one place where code-page-936 texts meet Unicode. Every other layer
// converts through these functions, at its edge (UI, file names, regex, HTTP).
//
// Invalid or truncated code-page-936 sequences decode to U+FFFD; Unicode
// characters that code page 936 cannot hold encode to '?'. Nothing throws.

#include <string>
#include <string_view>

namespace zd {

std::u16string cp936ToUtf16(std::string_view text);
std::string utf16ToCp936(std::u16string_view text);
std::string cp936ToUtf8(std::string_view text);
std::string utf8ToCp936(std::string_view text);

} // namespace zd
