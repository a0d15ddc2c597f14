#pragma once
// One synchronous HTTP or HTTPS page request; the body comes back whole.

#include "text/Text.h"

#include <atomic>
#include <cstdint>

namespace zd {

// Requests address (scheme optional; "https" makes it secure, anything else
// is plain HTTP) and returns the response body, whatever the status.
//
// method        1 sends a POST with postBytes, or with postData when postBytes
//               is empty; anything else sends a GET.
// cookies       not null: sent in a Cookie line when not empty, the request
//               keeps no cookies of its own, and the response's cookies are
//               merged into it (see mergeCookies). Null: cookies set during
//               the call (across redirects) are kept for the call only.
// returnedCookies  the name=value pairs the final response set, "; "-joined
//               (spaces removed when cookies is not null).
// headers       extra request lines joined by CR LF, sent as given; default
//               Accept, Accept-Language and Content-Type lines are added
//               for the names the caller left out. A User-Agent line
//               replaces the default agent.
// returnedHeaders  the final response's raw header block, status line
//               first, with its closing empty line; any spelling of the
//               Set-Cookie name is written "Set-Cookie".
// noRedirect    true returns a redirect response itself instead of following it.
// proxy         not null: the proxy to go through (see ProxyAddress; a text
//               that names none fails the request); null or empty: no proxy
//               at all. The environment's proxy variables are never used.
// cancel        not null: another thread sets it to abandon the request; the
//               result is then what a failed request gives.
//
// bounds         a body longer than maxBodyBytes, or a request not done after
//               maxMilliseconds (connecting included), is abandoned; 0 leaves
//               a bound off.
// refusal       not null: set to the bound that abandoned the request, else none.
//
// When no response arrives (no connection, no name, malformed address) the
// result is empty and the out-arguments keep what the caller passed; so when
// a bound abandons the request.
struct FetchBounds {
    int64_t maxBodyBytes = 0;
    int64_t maxMilliseconds = 0;
};
enum class FetchRefusal { none, tooLarge, tooSlow };

Bytes WebPageFetch(const Text& address, int32_t method = 0, const Text& postData = {}, Text* cookies = nullptr,
                   Text* returnedCookies = nullptr, const Text& headers = {}, Text* returnedHeaders = nullptr,
                   bool noRedirect = false, const Bytes& postBytes = {}, const Text* proxy = nullptr,
                   const std::atomic<bool>* cancel = nullptr, const FetchBounds& bounds = {},
                   FetchRefusal* refusal = nullptr);

} // namespace zd
