#pragma once
// The pieces of an address that a request connects with: as the media transfer
// reads them (splitTransferAddress) and as the page fetch does (hostOfAddress and
// the others, which also find a scheme written later in the text). Texts are
// code-page-936 bytes; positions count from 1.

#include <cstdint>
#include <string>

#include "text/Text.h"

namespace zd {

struct TransferAddress {
    Text host;        // lower case, without the port
    int32_t port = 0; // 0 when the address names a port that is not a number
    Text path;        // from the first "/" after the host, letter case and query kept; "/" when none
    bool secure = false;
};

// Splits "http://Host:8080/Path?q" and the like; an address without a scheme begins
// with its host. Secure means the address begins with "https" in any letter case.
TransferAddress splitTransferAddress(const Text& address);
// The path as it goes on the wire: UTF-8, with blanks, controls and non-ASCII bytes
// percent-encoded; everything else, "%" and the query included, as written.
std::string encodeRequestPath(const Text& path);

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
