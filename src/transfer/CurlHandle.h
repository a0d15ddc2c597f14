#pragma once
// What every libcurl request of the program sets the same way, for the page fetch
// and HttpTransfer alike. Private to the transfer layer: it brings in curl.h.

#include <memory>
#include <vector>

#include <curl/curl.h>

#include "text/Text.h"
#include "transfer/TransferError.h"

namespace zd {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

struct HandleBasics {
    const char* url = "";
    bool secure = false; // redirects from a secure address stay secure
    bool followRedirects = true;
    long maxRedirects = 0;
    const char* proxy = "";      // libcurl's form (see libcurlProxy); empty: a direct connection
    char* errorBuffer = nullptr; // CURL_ERROR_SIZE bytes, filled by libcurl
};

// HTTP/1.1 over http or https only, no signals, the proxy given and never the
// environment's, redirects as asked, the proxy's CONNECT reply kept out of the headers.
bool setUpHandle(CURL* handle, const HandleBasics& basics);

// What a libcurl code means to any request: no connection, a timeout, a connection
// broken, a body cut short; none for CURLE_OK. Codes whose meaning depends on the
// caller's own callbacks (an abort, a write refused) are other.
TransferError networkErrorOf(CURLcode code);

// The lines appended to list in order; false when memory runs out (the lines so far
// stay with list).
bool appendHeaderLines(HeaderList& list, const std::vector<Text>& lines);

} // namespace zd
