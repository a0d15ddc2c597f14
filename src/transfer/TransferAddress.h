#pragma once
// What a request makes of the texts it is given, beside the address's parts
// (WebAddress): the path as it goes on the wire, and a text cut from between two
// markers. Texts are code-page-936 bytes; positions count from 1.

#include <cstdint>
#include <string>

#include "text/Text.h"

namespace zd {

// The path as it goes on the wire: UTF-8, with blanks, controls and non-ASCII bytes
// percent-encoded; everything else, "%" and the query included, as written.
std::string encodeRequestPath(const Text& path);

// The text between the first left marker found at or after start and the
// first right marker after it; empty when either is missing. "#引号" inside a
// marker stands for a double quote, so callers can write quotes in markers.
Text textBetween(const Text& text, const Text& left, const Text& right, int32_t start = 1, bool ignoreCase = false);

} // namespace zd
