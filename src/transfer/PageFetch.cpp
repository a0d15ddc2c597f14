#include "transfer/PageFetch.h"

#include "text/PercentEncoding.h"
#include "text/ProxyAddress.h"
#include "transfer/CookieHelpers.h"
#include "transfer/CurlHandle.h"
#include "transfer/RequestHeaderList.h"
#include "transfer/WebAddress.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace zd {

namespace {

// Give up on a peer that accepts no connection, or sends nothing, for this long.
constexpr long stallSeconds = 60;
constexpr long maxRedirects = 20;

// What the server sent back. Every new status line (a redirect followed, an
// interim 1xx answer) starts afresh, so only the final response remains.
struct Response {
    bool arrived = false;
    bool headerBlockEnded = false;
    Text headerBlock;
    Bytes body;
    int64_t maxBodyBytes = 0; // 0: no bound
    bool tooLarge = false;
};

// What the progress callback watches: the caller's flag and the deadline.
struct Watch {
    const std::atomic<bool>* cancel = nullptr;
    bool hasDeadline = false;
    std::chrono::steady_clock::time_point deadline;
    bool tooSlow = false;
};

size_t onBody(char* data, size_t size, size_t count, void* userData) {
    auto* response = static_cast<Response*>(userData);
    const size_t length = size * count;
    if (response->maxBodyBytes > 0 &&
        static_cast<int64_t>(response->body.size()) > response->maxBodyBytes - static_cast<int64_t>(length)) {
        response->tooLarge = true;
        return 0; // abandons the transfer
    }
    response->body.append(data, length);
    return length;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* userData) {
    auto* response = static_cast<Response*>(userData);
    const size_t length = size * count;
    const std::string_view line(data, length);
    const bool atBlockStart = !response->arrived || response->headerBlockEnded;
    if (atBlockStart && line.starts_with("HTTP/")) {
        response->arrived = true;
        response->headerBlockEnded = false;
        response->headerBlock.clear();
        response->body.clear();
    } else if (response->headerBlockEnded) {
        // Trailers after a chunked body belong to no header block.
        return length;
    }
    response->headerBlock.append(line);
    if (line == "\r\n" || line == "\n")
        response->headerBlockEnded = true;
    return length;
}

// A non-zero answer abandons the transfer: the caller's cancel flag is set, or the
// deadline has passed. curl calls this at least once a second, also while idle.
int onProgress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* watch = static_cast<Watch*>(userData);
    if (watch->cancel && watch->cancel->load())
        return 1;
    if (watch->hasDeadline && std::chrono::steady_clock::now() >= watch->deadline) {
        watch->tooSlow = true;
        return 1;
    }
    return 0;
}

} // namespace

PageResponse fetchPage(const PageRequest& request) {
    PageResponse page;
    const Text& address = request.address;
    const WebAddress parts(address, WebAddress::Reading::pageRequest);
    const bool secure = parts.secure();

    // A caller's User-Agent line overrides this one inside libcurl, so exactly
    // one agent line is sent either way. The agent never carries a line break.
    Text agent = userAgentOf(request.headers);
    agent = agent.substr(0, agent.find_first_of("\r\n"));

    // The path goes out in the page's own code page, as the address was written.
    const Text url = (secure ? "https://" : "http://") + parts.requestHost() + ":" + numberToText(parts.requestPort()) +
                     percentEncodeUnsafeBytes(parts.requestPath());
    const Text headerText = completeRequestHeaders(request.headers, request.cookies.value_or(Text()));
    const Bytes& body = request.postBody;

    // A proxy text that names no proxy fails the request: it never goes around it.
    const std::optional<std::string> proxyAddress = libcurlProxy(request.proxy);
    if (!proxyAddress)
        return page;

    EasyHandle handle(curl_easy_init());
    if (!handle)
        return page;
    HeaderList headerList;
    if (!appendHeaderLines(headerList, pageHeaderLines(headerText)))
        return page;

    Response response;
    response.maxBodyBytes = std::max<int64_t>(request.maxBodyBytes, 0);
    Watch watch;
    watch.cancel = request.cancel;
    watch.hasDeadline = request.maxMilliseconds > 0;
    if (watch.hasDeadline)
        watch.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.maxMilliseconds);
    char errorText[CURL_ERROR_SIZE] = {}; // filled by libcurl; failures stay silent
    CURL* const h = handle.get();
    HandleBasics basics;
    basics.url = url.c_str();
    basics.secure = secure;
    basics.followRedirects = request.followRedirects;
    basics.maxRedirects = maxRedirects;
    basics.proxy = proxyAddress->c_str();
    basics.errorBuffer = errorText;
    CURLcode code = setUpHandle(h, basics) ? CURLE_OK : CURLE_FAILED_INIT;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(h, option, value);
    };

    set(CURLOPT_USERAGENT, agent.c_str());
    set(CURLOPT_HTTPHEADER, headerList.get());
    if (!request.cookies)
        set(CURLOPT_COOKIEFILE, ""); // in-memory cookie store for this request only
    if (request.post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, body.data());
    }
    set(CURLOPT_CONNECTTIMEOUT, stallSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, stallSeconds);
    set(CURLOPT_WRITEFUNCTION, onBody);
    set(CURLOPT_WRITEDATA, &response);
    if (request.cancel || watch.hasDeadline) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, onProgress);
        set(CURLOPT_XFERINFODATA, &watch);
    }
    set(CURLOPT_HEADERFUNCTION, onHeaderLine);
    set(CURLOPT_HEADERDATA, &response);
    if (code != CURLE_OK)
        return page;

    // A transfer cut short after the response began (closed early, reset,
    // stall) still reports what came, and says that it is not whole; without
    // any response the call failed. An abandoned request gives nothing.
    const CURLcode result = curl_easy_perform(h);
    if (response.tooLarge || watch.tooSlow) {
        page.refusal = response.tooLarge ? PageRefusal::tooLarge : PageRefusal::tooSlow;
        return page;
    }
    if ((result != CURLE_OK && !response.arrived) || result == CURLE_ABORTED_BY_CALLBACK)
        return page;

    page.arrived = true;
    page.headerBlock = replaceText(response.headerBlock, "Set-Cookie", "Set-Cookie", 1, std::nullopt, false);
    page.setCookies = cookiesOfResponse(page.headerBlock);
    if (request.cookies) {
        page.cookies = *request.cookies;
        mergeCookies(page.cookies, page.setCookies);
    }
    page.body = std::move(response.body);
    // Only a failure while the body came cuts it: a redirect limit leaves the last response whole.
    const TransferError error = networkErrorOf(result);
    if (error == TransferError::shortBody || error == TransferError::connectionLost || error == TransferError::timedOut)
        page.bodyCut = error;
    return page;
}

} // namespace zd
