/*
 * Checks the address helpers: cutting text between two markers, and splitting an address into
 * host, port and path. Each test runs a table of cases through one helper and prints the inputs on
 * a mismatch.
 */
#include "fetch/AddressHelpers.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

struct BetweenCase {
    Text text, left, right;
    // The position the search for the left marker starts from.
    int32_t start;
    bool ignoreCase;
    Text expected;
};

// A missing marker or nothing between the markers gives empty text, and with ignoreCase false,
// markers in a different letter case do not match. The last case shows that the quote marker
// inside a marker text stands for a double quote: the text holds plain quotes, yet "name" is cut
// out.
TEST(TextBetween, CutsBetweenMarkers) {
    const Text quote = "#\xD2\xFD\xBA\xC5"; // "#引号"
    const BetweenCase cases[] = {
        {"a<b>c", "<", ">", 1, false, "b"},
        {"a<bc", "<", ">", 1, false, ""}, // right marker missing: nothing, not the rest
        {"abc>", "<", ">", 1, false, ""},
        {"a<>c", "<", ">", 1, false, ""},
        {"a=b=c", "=", "=", 1, false, "b"}, // the right marker is sought after the left one
        {"<a><b>", "<", ">", 3, false, "b"},
        {"<a><b>", "<", ">", 0, false, "a"},
        {"X<A>y</a>", "<a>", "</A>", 1, true, "y"},
        {"X<A>y</a>", "<a>", "</A>", 1, false, ""},
        {"title=\"name\">", "title=" + quote, quote + ">", 1, false, "name"},
    };
    for (const BetweenCase& c : cases) {
        EXPECT_EQ(textBetween(c.text, c.left, c.right, c.start, c.ignoreCase), c.expected)
            << c.text << " between " << c.left << " and " << c.right;
    }
}

struct HostCase {
    Text address;
    bool domainOnly, keepPort;
    Text expected;
};

// The host is lowercased with scheme, port and path dropped; keepPort keeps ':8080', domainOnly
// keeps the last two labels (a.b.example.com gives example.com) and leaves a single-label host
// alone, and a user part before '@' stays in the host.
TEST(HostOfAddress, LowerCaseHostWithOrWithoutPort) {
    const HostCase cases[] = {
        {"HTTP://WWW.Example.COM:8080/Path", false, false, "www.example.com"},
        {"HTTP://WWW.Example.COM:8080/Path", false, true, "www.example.com:8080"},
        {"https://secure.example.com", false, false, "secure.example.com"},
        {"example.com", false, false, "example.com"},
        {"example.com:81/x", false, false, "example.com"},
        {"https://a.b.example.com/x", true, false, "example.com"},
        {"http://localhost/", true, false, "localhost"},
        {"http://user@example.com/", false, false, "user@example.com"},
        {"", false, false, ""},
    };
    for (const HostCase& c : cases) {
        EXPECT_EQ(hostOfAddress(c.address, c.domainOnly, c.keepPort), c.expected)
            << c.address << " domainOnly=" << c.domainOnly << " keepPort=" << c.keepPort;
    }
}

// With no written port the scheme decides, 443 for https in any case and 80 otherwise, even with
// no scheme; a written port wins even when it is the other scheme's default, and a non-numeric
// port gives 0.
TEST(PortOfAddress, WrittenPortElseSchemeDefault) {
    const std::pair<Text, int32_t> cases[] = {
        {"http://example.com/", 80},       {"example.com", 80},
        {"https://example.com", 443},      {"HTTPS://EXAMPLE.COM/x", 443},
        {"http://example.com:8080", 8080}, {"https://example.com:8443/x?a=1", 8443},
        {"http://example.com:443/", 443},  {"https://example.com:port/", 0},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(portOfAddress(address), expected) << address;
}

// Everything after the host is kept verbatim, query and fragment included; an address with no
// path, with or without a port, gives "/".
TEST(PathOfAddress, KeepsQueryAndLetterCase) {
    const std::pair<Text, Text> cases[] = {
        {"http://example.com/Path/To?Q=1#F", "/Path/To?Q=1#F"},
        {"HTTP://EXAMPLE.COM/Sort/C1", "/Sort/C1"},
        {"http://example.com", "/"},
        {"http://example.com:8080", "/"},
        {"http://example.com:8080/", "/"},
        {"example.com", "/"},
        {"example.com/a/b.html", "/a/b.html"},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(pathOfAddress(address), expected) << address;
}

} // namespace
} // namespace zd
