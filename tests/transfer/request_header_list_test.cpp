/*
 * Checks two request-header helpers against tables of cases. userAgentOf returns the caller's
 * User-Agent value, or defaultUserAgent when there is none. completeRequestHeaders appends the
 * missing Accept, Accept-Language and Content-Type defaults and then any cookie line. Each row
 * goes through one EXPECT_EQ that prints the input headers when it fails.
 */
#include "transfer/RequestHeaderList.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(UserAgentOf, CallerLineElseDefault) {
    // Blanks around the value are trimmed, so "  Custom/1.0 " gives "Custom/1.0". A bare
    // "User-Agent:" gives an empty result rather than the default.
    const std::pair<Text, Text> cases[] = {
        {"", defaultUserAgent},
        {"Referer: http://a/", defaultUserAgent},
        {"User-Agent: Custom/1.0\r\nReferer: http://a/", "Custom/1.0"},
        {"Referer: http://a/\r\nUser-Agent:  Custom/1.0 \r\nAccept: x", "Custom/1.0"},
        // The value cannot be cut out, so the text after the first colon stands in.
        {"user-agent: Small/2.0\r\nReferer: r", "Small/2.0\r\nReferer: r"},
        {"Referer: r\r\nuser-agent: Small/2.0", "r\r\nuser-agent: Small/2.0"},
        {"User-Agent:  Only/3.0 ", "Only/3.0"},
        {"User-Agent:", ""},
    };
    for (const auto& [headers, expected] : cases)
        EXPECT_EQ(userAgentOf(headers), expected) << headers;
}

TEST(CompleteRequestHeaders, AddsMissingDefaultsInOrder) {
    // The defaults are joined by CRLF with no trailing line end and keep this order. A header
    // already written under its exact name suppresses only its own default.
    const Text defaults = "Accept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
    struct Case {
        Text headers, cookies, expected;
    };
    // A non-empty cookie string becomes a final Cookie line even when the headers already carry
    // one. An empty cookie string adds nothing.
    const Case cases[] = {
        {"", "", defaults},
        {"Referer: r", "", "Referer: r\r\n" + defaults},
        // Names are matched as written: a small-letter accept line gets the default too.
        {"accept: text/html", "", "accept: text/html\r\n" + defaults},
        {"Accept: text/html\r\nAccept-Language: en\r\nContent-Type: text/plain", "a=1; b=2",
         "Accept: text/html\r\nAccept-Language: en\r\nContent-Type: text/plain\r\nCookie: a=1; b=2"},
        {"Cookie: x=1", "a=1", "Cookie: x=1\r\n" + defaults + "\r\nCookie: a=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(completeRequestHeaders(c.headers, c.cookies), c.expected) << c.headers;
}

} // namespace
} // namespace zd
