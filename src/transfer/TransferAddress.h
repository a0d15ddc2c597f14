#pragma once
// The pieces of an address that a transfer connects with.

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

} // namespace zd
