#include "fetch/WebPageFetch.h"

#include "fetch/AddressHelpers.h"
#include "fetch/CookieHelpers.h"
#include "fetch/RequestHeaders.h"
#include "text/PercentEncoding.h"
#include "text/ProxyAddress.h"
#include "text/RedirectRule.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>

namespace zd {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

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

// libcurl drops a "Name:" line with nothing after the colon (that form
// switches off a header of its own); "Name;" is how it sends an empty value.
Text curlHeaderLine(const Text& line) {
    const size_t colon = line.find(':');
    if (colon == Text::npos || colon == 0)
        return line;
    if (line.find_first_not_of(" \t", colon + 1) != Text::npos)
        return line;
    return line.substr(0, colon) + ";";
}

bool hasHeaderLine(const TextList& lines, std::string_view name) {
    for (const Text& line : lines) {
        if (line.size() > name.size() && (line[name.size()] == ':' || line[name.size()] == ';') &&
            toLowerCase(line.substr(0, name.size())) == toLowerCase(Text(name)))
            return true;
    }
    return false;
}

// Null when memory runs out; never empty otherwise, as the completed header
// text always holds the default lines.
HeaderList buildHeaderList(const Text& headerText) {
    HeaderList list;
    TextList lines;
    for (const Text& line : splitText(headerText, "\r\n")) {
        if (!line.empty())
            lines.push_back(curlHeaderLine(line));
    }
    // libcurl would otherwise announce larger POST bodies with
    // "Expect: 100-continue", which the caller did not ask for.
    if (!hasHeaderLine(lines, "Expect"))
        lines.push_back("Expect:");
    for (const Text& line : lines) {
        curl_slist* appended = curl_slist_append(list.get(), line.c_str());
        if (!appended)
            return nullptr; // the list so far is freed with its owner
        if (!list)
            list.reset(appended);
    }
    return list;
}

} // namespace

Bytes WebPageFetch(const Text& address, int32_t method, const Text& postData, Text* cookies, Text* returnedCookies,
                   const Text& headers, Text* returnedHeaders, bool noRedirect, const Bytes& postBytes,
                   const Text* proxy, const std::atomic<bool>* cancel, const FetchBounds& bounds,
                   FetchRefusal* refusal) {
    if (refusal)
        *refusal = FetchRefusal::none;
    const bool post = method == 1;
    const bool secure = toLowerCase(leftPart(address, 5)) == "https";

    // A caller's User-Agent line overrides this one inside libcurl, so exactly
    // one agent line is sent either way. The agent never carries a line break.
    Text agent = userAgentOf(headers);
    agent = agent.substr(0, agent.find_first_of("\r\n"));

    // The path goes out in the page's own code page, as the address was written.
    const Text url = (secure ? "https://" : "http://") + hostOfAddress(address) + ":" +
                     numberToText(portOfAddress(address)) + percentEncodeUnsafeBytes(pathOfAddress(address));
    const Text sentCookies = cookies ? *cookies : Text();
    const Text headerText = completeRequestHeaders(headers, sentCookies);
    const Bytes& body = postBytes.empty() ? postData : postBytes;

    // A proxy text that names no proxy fails the request: it never goes around it.
    const std::optional<std::string> proxyAddress = libcurlProxy(proxy ? *proxy : Text());
    if (!proxyAddress)
        return {};

    EasyHandle handle(curl_easy_init());
    if (!handle)
        return {};
    const HeaderList headerList = buildHeaderList(headerText);
    if (!headerList)
        return {};

    Response response;
    response.maxBodyBytes = std::max<int64_t>(bounds.maxBodyBytes, 0);
    Watch watch;
    watch.cancel = cancel;
    watch.hasDeadline = bounds.maxMilliseconds > 0;
    if (watch.hasDeadline)
        watch.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds.maxMilliseconds);
    char errorText[CURL_ERROR_SIZE] = {}; // filled by libcurl; failures stay silent
    CURL* const h = handle.get();
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(h, option, value);
    };

    set(CURLOPT_ERRORBUFFER, errorText);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols(secure));
    set(CURLOPT_FOLLOWLOCATION, noRedirect ? 0L : 1L);
    set(CURLOPT_MAXREDIRS, maxRedirects);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_USERAGENT, agent.c_str());
    set(CURLOPT_HTTPHEADER, headerList.get());
    // Empty texts shut out the environment's proxy variables: no proxy
    // (http_proxy, ALL_PROXY) when there is none, and no exception
    // (NO_PROXY) to the one there is.
    set(CURLOPT_PROXY, proxyAddress->c_str());
    set(CURLOPT_NOPROXY, "");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!cookies)
        set(CURLOPT_COOKIEFILE, ""); // in-memory cookie store for this call only
    if (post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, body.data());
    }
    set(CURLOPT_CONNECTTIMEOUT, stallSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, stallSeconds);
    set(CURLOPT_WRITEFUNCTION, onBody);
    set(CURLOPT_WRITEDATA, &response);
    if (cancel || watch.hasDeadline) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, onProgress);
        set(CURLOPT_XFERINFODATA, &watch);
    }
    set(CURLOPT_HEADERFUNCTION, onHeaderLine);
    set(CURLOPT_HEADERDATA, &response);
    if (code != CURLE_OK)
        return {};

    // A transfer cut short after the response began (reset, stall) still
    // reports what came; without any response the call failed. An abandoned
    // request gives nothing.
    const CURLcode result = curl_easy_perform(h);
    if (response.tooLarge || watch.tooSlow) {
        if (refusal)
            *refusal = response.tooLarge ? FetchRefusal::tooLarge : FetchRefusal::tooSlow;
        return {};
    }
    if ((result != CURLE_OK && !response.arrived) || result == CURLE_ABORTED_BY_CALLBACK)
        return {};

    const Text headerBlock = replaceText(response.headerBlock, "Set-Cookie", "Set-Cookie", 1, std::nullopt, false);
    Text newCookies = cookiesOfResponse(headerBlock);
    if (cookies)
        mergeCookies(*cookies, newCookies);
    if (returnedHeaders)
        *returnedHeaders = headerBlock;
    if (returnedCookies)
        *returnedCookies = newCookies;
    return std::move(response.body);
}

} // namespace zd
