#pragma once
// One synchronous HTTP or HTTPS page request; the body comes back whole, or is
// said to be cut short.

#include "text/Text.h"
#include "transfer/TransferError.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace zd {

struct PageRequest {
    Text address; // scheme optional; "https" makes it secure, anything else is plain HTTP
    // A POST with postBody; otherwise a GET, which sends no body.
    bool post = false;
    Bytes postBody;
    // Extra request lines joined by CR LF, sent as given; default Accept,
    // Accept-Language and Content-Type lines are added for the names left out.
    // A User-Agent line replaces the default agent.
    Text headers;
    // Given: sent in a Cookie line when not empty, the request keeps no cookies of
    // its own, and the response's cookies are merged into PageResponse::cookies.
    // Not given: cookies set during the request (across redirects) are kept for
    // the request only.
    std::optional<Text> cookies;
    // false returns a redirect response itself instead of following it.
    bool followRedirects = true;
    // The proxy to go through (see ProxyAddress; a text that names none fails the
    // request); empty: no proxy at all. The environment's proxy variables are never used.
    Text proxy;
    // Not null: another thread sets it to abandon the request; the result is then
    // what a failed request gives.
    const std::atomic<bool>* cancel = nullptr;
    // A body longer than maxBodyBytes, or a request not done after maxMilliseconds
    // (connecting included), is abandoned; 0 leaves a bound off.
    int64_t maxBodyBytes = 0;
    int64_t maxMilliseconds = 0;
};

enum class PageRefusal { none, tooLarge, tooSlow };

// When no response arrives (no connection, no name, malformed address), or a bound or
// the cancel flag abandons the request, arrived is false and the texts are empty.
struct PageResponse {
    bool arrived = false;
    Bytes body; // whatever the status
    // The final response's raw header block, status line first, with its closing
    // empty line; any spelling of the Set-Cookie name is written "Set-Cookie".
    Text headerBlock;
    // The name=value pairs the final response set, "; "-joined (spaces removed when
    // the request brought cookies).
    Text setCookies;
    // The request's cookies with the response's merged in (see mergeCookies); only
    // when the request brought cookies and a response arrived, so a caller keeping
    // the books replaces its text only when arrived.
    Text cookies;
    PageRefusal refusal = PageRefusal::none; // the bound that abandoned the request
    // Not none when the response arrived but its body did not come whole: the
    // connection closed before the announced length or before a chunked body's
    // last chunk (shortBody), broke (connectionLost), or stood idle (timedOut).
    // body is then only what came.
    TransferError bodyCut = TransferError::none;
};

PageResponse fetchPage(const PageRequest& request);

} // namespace zd
