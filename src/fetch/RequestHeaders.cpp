/*
 * Chooses the User-Agent a request presents, and fills in the default header lines that the
 * caller's own lines lack.
 */
#include "fetch/RequestHeaders.h"

#include "fetch/AddressHelpers.h"

namespace zd {

Text userAgentOf(const Text& headers) {
    if (findText(headers, "User-Agent:", 1, true) == -1)
        return defaultUserAgent;
    // The name is found above in any letters but cut out here only as written; an empty result
    // falls back to the text after the first colon of the whole header text.
    const Text agent = trimSpaces(textBetween(headers, "User-Agent:", "\r\n"));
    if (!agent.empty())
        return agent;
    const int32_t colon = findText(headers, ":");
    if (colon == -1)
        return {};
    return trimSpaces(middlePart(headers, colon + 1, textLength(headers)));
}

Text completeRequestHeaders(const Text& headers, const Text& cookies) {
    Text completed = headers;
    // Empty headers start with the Accept line itself, so no CR LF leads the text.
    if (completed.empty())
        completed = "Accept: */*";
    else if (findText(completed, "Accept:") == -1)
        completed += "\r\nAccept: */*";
    if (findText(completed, "Accept-Language:") == -1)
        completed += "\r\nAccept-Language: zh-cn";
    if (findText(completed, "Content-Type:") == -1)
        completed += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (!cookies.empty())
        completed += "\r\nCookie: " + cookies;
    return completed;
}

} // namespace zd
