#pragma once
// The request side of a page fetch: which agent it presents and which header
// lines it sends besides the caller's own.

#include "text/Text.h"

namespace zd {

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

} // namespace zd
