/*
 * Tests how a raw response header block is read: header lookup by name, the status code from the
 * status line, the announced body length, and a Content-Range total. One shared block mixes
 * duplicates, odd spacing and letter case, so each lookup rule is shown against the same text.
 * Every table row is checked with EXPECT_EQ and labelled with its input.
 */
#include "transfer/ResponseHeaders.h"

#include <utility>

#include <gtest/gtest.h>

namespace zd {
namespace {

// There are two length lines, so only the first may answer. "SET-COOKIE:b=2" has no blank after
// its colon. "Content-Type :" carries a blank before the colon.
const Text block = "HTTP/1.1 206 Partial Content\r\n"
                   "X-Content-Length: 1\r\n"
                   "content-length: \t 5 \r\n"
                   "Content-Length: 7\r\n"
                   "Set-Cookie: a=1; Path=/\r\n"
                   "SET-COOKIE:b=2\r\n"
                   "Set-Cookie: ; Path=/\r\n"
                   "Empty:\r\n"
                   "Content-Type : text/html\r\n"
                   "\r\n";

struct LookupCase {
    const char* name;
    const char* value;
};

TEST(ResponseHeadersTest, HeaderValueMatchesWholeNamesInAnyLetterCase) {
    const LookupCase cases[] = {
        {"Content-Length", "5"}, // the first of two, blanks and tabs dropped
        {"CONTENT-LENGTH", "5"},  {"X-Content-Length", "1"},     {"Length", ""}, // part of a name is no name
        {"Content-Length-X", ""}, {"Set-Cookie", "a=1; Path=/"}, {"Empty", ""},
        {"Content-Type", ""},                           // a blank before the colon makes another name
        {"Missing", ""},          {"HTTP/1.1 206", ""}, // the status line is no header
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(headerValueIn(block, c.name), c.value) << c.name;
    // An empty name returns the whole block unchanged, while an empty block yields an empty value
    // for any name.
    EXPECT_EQ(headerValueIn(block, ""), block);
    EXPECT_EQ(headerValueIn("", "Content-Length"), "");
    // Bare LF line ends are read the same way.
    EXPECT_EQ(headerValueIn("HTTP/1.1 200 OK\nLocation: /x\n\n", "location"), "/x");
}

TEST(ResponseHeadersTest, StatusIsTheThreeDigitsAfterTheFirstBlank) {
    // "HTTP/1.1 20" has only two digits and "2x0" holds a letter, so both give 0, as does text
    // with no blank at all.
    const std::pair<Text, int32_t> cases[] = {
        {block, 206},          {"HTTP/1.1 404 Not Found\r\n\r\n", 404},
        {"HTTP/1.1 200", 200}, {"HTTP/2 301 \r\n", 301},
        {"HTTP/1.1 20", 0},    {"HTTP/1.1 2x0 OK\r\n", 0},
        {"HTTP/1.1\r\n", 0},   {"", 0},
    };
    for (const auto& [text, status] : cases)
        EXPECT_EQ(responseStatusIn(text), status) << text;
}

TEST(ResponseHeadersTest, AnnouncedLengthIsAFittingDecimalOrRefused) {
    // -1 means no length was announced, and nullopt means a length was written but refused. The
    // chunked row shows that chunked transfer gives -1 even beside an oversized Content-Length.
    const std::pair<Text, std::optional<int64_t>> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n", 1024},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", INT64_MAX},
        {"HTTP/1.1 200 OK\r\n\r\n", -1}, // none announced
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 99999999999999999999\r\n\r\n", -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1e6\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12, 12\r\n\r\n", std::nullopt},
    };
    for (const auto& [text, length] : cases)
        EXPECT_EQ(announcedLengthIn(text), length) << text;
    // A range whose numbers do not fit is malformed, not wrapped.
    EXPECT_FALSE(contentRangeIn("bytes 0-1/99999999999999999999"));
    // 9223372036854775807 (INT64_MAX) is the largest total accepted.
    const std::optional<ContentRange> widest = contentRangeIn("bytes 0-1/9223372036854775807");
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->total, INT64_MAX);
}

} // namespace
} // namespace zd
