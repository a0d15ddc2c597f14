#pragma once
// The header lines a caller adds to one request: one line per name (any letter
// case), in the order the names were first added.

#include <utility>
#include <vector>

#include "text/Text.h"

namespace zd {

class RequestHeaderList {
public:
    // Keeps "name:value" as given; a name added again replaces its earlier line. An
    // empty name, a colon in the name or a line break anywhere is refused.
    bool add(const Text& name, const Text& value);
    // The caller's lines, then "Name:" lines that keep out what curl would add on its
    // own (Accept; Content-Type and Expect for a request with a body).
    std::vector<Text> lines(bool withBody) const;
    void clear() { headers_.clear(); }

private:
    bool has(const Text& lowerName) const;

    std::vector<std::pair<Text, Text>> headers_; // lower-case name, whole line
};

} // namespace zd
