#pragma once
// Several category pages named by one address, in the range syntax people
// know from curl: "[1-5]" counts (a leading zero pads: "[01-12]"), "[a-e]"
// runs through letters, ":step" strides ("[0-100:10]"), and "{a,b,c}"
// lists alternatives. Several patterns in one address give every
// combination, the leftmost varying slowest. "\" takes the next character
// literally, and an IPv6 host in brackets ("http://[::1]:8080/") stays as
// written.
//
// The text is UTF-8 (as typed or given on the command line): every syntax
// character is ASCII, and no byte of a multi-byte UTF-8 character can be
// taken for one, as a code-page-936 trail byte could.

#include <cstddef>
#include <string>
#include <vector>

namespace zd {

// The most addresses one pattern may name: a typing slip ("[1-100000]")
// must not start a run over a hundred thousand pages.
inline constexpr std::size_t maxPatternAddresses = 10000;

struct AddressExpansion {
    bool ok = false;
    std::vector<std::string> addresses; // in order; an address without patterns gives itself
    std::string error;                  // one line naming the cause when !ok
};

AddressExpansion expandAddressPattern(const std::string& pattern);

} // namespace zd
