#pragma once
// Cutting texts between markers and splitting an address into the pieces the
// HTTP client needs. Texts are code-page-936 bytes; positions count from 1.

#include "text/Text.h"

#include <cstdint>

namespace zd {

// The text between the first left marker found at or after start and the
// first right marker after it; empty when either is missing. "#引号" inside a
// marker stands for a double quote, so callers can write quotes in markers.
Text textBetween(const Text& text, const Text& left, const Text& right, int32_t start = 1, bool ignoreCase = false);

// The host of an address, in lower case. Without a scheme, "http://" is
// assumed. A user name or password stays part of the host. domainOnly keeps
// the last two dot-separated labels; the port is cut off unless keepPort.
Text hostOfAddress(const Text& address, bool domainOnly = false, bool keepPort = false);

// The port written in the address, else 443 for an "https" address and 80
// for any other.
int32_t portOfAddress(const Text& address);

// Path, query and fragment as written in the address, starting with "/";
// "/" when the address ends after the host or the port.
Text pathOfAddress(const Text& address);

} // namespace zd
