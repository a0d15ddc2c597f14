#include "transfer/CurlHandle.h"

#include "text/RedirectRule.h"

namespace zd {

bool setUpHandle(CURL* handle, const HandleBasics& basics) {
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_ERRORBUFFER, basics.errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, basics.url);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols(basics.secure));
    set(CURLOPT_FOLLOWLOCATION, basics.followRedirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, basics.maxRedirects);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Empty texts shut out the environment's proxy variables: no proxy
    // (http_proxy, ALL_PROXY) when there is none, and no exception
    // (NO_PROXY) to the one there is.
    set(CURLOPT_PROXY, basics.proxy);
    set(CURLOPT_NOPROXY, "");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    return code == CURLE_OK;
}

TransferError networkErrorOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return TransferError::none;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransferError::connectFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferError::timedOut;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
        return TransferError::connectionLost;
    case CURLE_PARTIAL_FILE:
        // libcurl's word both for a body short of its Content-Length and for a
        // chunked body that ends before its last chunk.
        return TransferError::shortBody;
    default:
        return TransferError::other;
    }
}

bool appendHeaderLines(HeaderList& list, const std::vector<Text>& lines) {
    for (const Text& line : lines) {
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer)
            return false;
        list.release(); // the same list, now one line longer
        list.reset(longer);
    }
    return true;
}

} // namespace zd
