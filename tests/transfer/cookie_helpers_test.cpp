#include "transfer/CookieHelpers.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(CookieName, PartBeforeEqualsTrimmed) {
    const std::pair<Text, Text> cases[] = {
        {" a = 1", "a"}, {"flag", "flag"}, {" flag ", "flag"}, {"=v", ""}, {"a=b=c", "a"},
    };
    for (const auto& [piece, expected] : cases)
        EXPECT_EQ(cookieName(piece), expected) << piece;
}

TEST(RemoveDuplicateItems, KeepsFirstOfExactlyEqualItems) {
    struct Case {
        Text list, separator, expected;
    };
    const Case cases[] = {
        {"a; b; a", "; ", "a; b"},
        {"A; a", "; ", "A; a"},
        {"", "; ", ""},
        {"x,y,x,", ",", "x,y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(removeDuplicateItems(c.list, c.separator), c.expected) << c.list;
}

TEST(MergeCookies, NewPiecesFirstThenSurvivingOldOnes) {
    struct Case {
        Text cookies, newCookies, merged, newAfter;
    };
    const Case cases[] = {
        {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1", "b=3;c=4"},
        {"a=1; b=2", "b=deleted", "a=1", "b=deleted"},
        {"a=1; b=2; a=5; c=deleted", "", "a=1; b=2", ""},
        {"", "a=1; b=2", "a=1; b=2", "a=1;b=2"},
        {"", "", "", ""},
        {"a = 1", "a=1", "a=1", "a=1"},
    };
    for (const Case& c : cases) {
        Text cookies = c.cookies;
        Text newCookies = c.newCookies;
        const Text merged = mergeCookies(cookies, newCookies);
        EXPECT_EQ(merged, c.merged) << c.cookies << " + " << c.newCookies;
        EXPECT_EQ(cookies, c.merged) << "the cookie text holds the result";
        EXPECT_EQ(newCookies, c.newAfter) << "spaces leave the new cookies as well";
    }
}

TEST(CookiesOfResponse, FirstPairOfEverySetCookieLine) {
    const Text mixed = "HTTP/1.1 206 Partial Content\r\n"
                       "X-Content-Length: 1\r\n"
                       "Set-Cookie: a=1; Path=/\r\n"
                       "SET-COOKIE:b=2\r\n"
                       "Set-Cookie: ; Path=/\r\n"
                       "Empty:\r\n"
                       "\r\n";
    const std::pair<Text, Text> cases[] = {
        {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nContent-Type: text/html\r\nSet-Cookie: b=2\r\n\r\n",
         "a=1; b=2"},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nSet-Cookie:  sid=x9 ;HttpOnly\r\n\r\n", "sid=x9"},
        {"", ""},
        {mixed, "a=1; b=2"}, // the name in any case; a line with no pair gives none
        {"HTTP/1.1 200 OK\r\nSet-Cookie:  sid=x y ;HttpOnly\r\nX-Set-Cookie: no=1\r\n\r\n", "sid=x y"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        // A bare CR ends a line too: no line break reaches the Cookie line.
        {"HTTP/1.1 200 OK\nSet-Cookie: a=1\rSet-Cookie: b=2\n\n", "a=1; b=2"},
    };
    for (const auto& [block, expected] : cases)
        EXPECT_EQ(cookiesOfResponse(block), expected) << block;
}

} // namespace
} // namespace zd
