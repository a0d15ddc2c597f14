#pragma once
// The request header lines: those a caller adds to one transfer (one line per
// name, any letter case, in the order the names were first added), and the page
// fetch's, which presents an agent and default lines besides the caller's own.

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

inline constexpr const char* defaultUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The agent for a request with the caller's header lines (joined by CR LF).
// A caller "User-Agent:" line gives its value; when that value cannot be cut
// out (the name in other letters, or no CR LF after it) the text after the
// first colon of the headers is used. No such line: defaultUserAgent.
Text userAgentOf(const Text& headers);

// The caller's header lines completed with the default Accept,
// Accept-Language and Content-Type lines (each only when the caller has no
// line of that name, matched as written) and, for a non-empty cookie text, a
// Cookie line. CR LF between lines, none at the end.
Text completeRequestHeaders(const Text& headers, const Text& cookies);

// The completed header text as lines for libcurl: empty lines dropped, "Name:" with
// no value written "Name;" (libcurl drops the first form and sends the second as an
// empty value), and "Expect:" added unless the caller has an Expect line.
std::vector<Text> pageHeaderLines(const Text& completedHeaders);

} // namespace zd
