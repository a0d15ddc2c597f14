#pragma once
// Where the site lives: every track link and the download's Referer are
// derived from the address of the category page the user entered, so any
// host that serves the same layout works.

#include "text/Text.h"

namespace zd {

// The identification the embedded browser uses and the download sends. Its
// leading blank is part of the value: it becomes the blank after the colon of
// the User-Agent header line.
inline const Text tabletUserAgent =
    " Mozilla/5.0 (iPad; CPU OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) Version/5.1 "
    "Mobile/9A334 Safari/7534.48.3";

// scheme://host[:port]/ of an address; "http" when it names no scheme.
// Empty for an address without a host.
Text siteRootOf(const Text& pageAddress);

// A link as a browser resolves an href found on the page at pageAddress:
// absolute links stay as written, "//host/x" takes the page's scheme,
// "/x" the page's scheme and host, and relative paths the page's folder.
Text resolveLink(const Text& pageAddress, const Text& link);

// An absolute http: or https: address with a host: the only kind of link the
// program opens or downloads. A page may list file:, javascript:, data: or
// any other link; none of them leaves the list.
bool isWebAddress(const Text& address);

} // namespace zd
