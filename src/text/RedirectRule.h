#pragma once
// Which schemes a redirect may lead to, for every request that follows redirects:
// a plain request may be sent on to HTTPS, a secure one never down to HTTP.

namespace zd {

// In libcurl's CURLOPT_REDIR_PROTOCOLS_STR form.
inline const char* redirectProtocols(bool secureRequest) {
    return secureRequest ? "https" : "http,https";
}

} // namespace zd
