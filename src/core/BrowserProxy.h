#pragma once
// The proxy of the site's requests as the run applies it. libcurl takes the
// user's text as it stands, for every request; the browser takes a proxy
// only before its first page (Chromium reads it from its switches), so it
// keeps the one the program started with.

#include "text/Text.h"

namespace zd {

// Why proxy cannot serve, in plain words (code page 936); empty when it can.
// An empty text is no proxy and can. The text itself is never repeated, as
// it may hold a password.
Text proxyRefusal(const Text& proxy);

// Before the process's first browser page: the browser goes through proxy
// (a text proxyRefusal accepts), the loopback addresses included, or
// straight when it is empty, whatever proxy the environment names.
void prepareBrowserProxy(const Text& proxy);
// The proxy the browser took; empty for none.
const Text& browserProxy();

} // namespace zd
