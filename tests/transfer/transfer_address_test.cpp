#include "transfer/TransferAddress.h"

#include <utility>

#include <gtest/gtest.h>

namespace zd {
namespace {

struct AddressCase {
    const char* address;
    const char* host;
    int32_t port;
    const char* path;
    bool secure;
};

TEST(TransferAddressTest, SplitsIntoHostPortPathAndScheme) {
    const AddressCase cases[] = {
        // Scheme in capitals: secure on 443, host lowered, path and query as written.
        {"HTTPS://Media.Example.COM/Path/Track.MP4?Key=AbC", "media.example.com", 443, "/Path/Track.MP4?Key=AbC", true},
        {"http://example.com", "example.com", 80, "/", false},
        {"http://example.com:8080", "example.com", 8080, "/", false},
        {"http://Example.com:8080/a/B?c=D", "example.com", 8080, "/a/B?c=D", false},
        {"https://example.com:8443/x", "example.com", 8443, "/x", true},
        // No scheme: the address begins with its host.
        {"example.com/dir/File", "example.com", 80, "/dir/File", false},
        {"example.com", "example.com", 80, "/", false},
        // A host whose first five letters read "https" counts as secure.
        {"httpsite.com/x", "httpsite.com", 443, "/x", true},
        // A port that is no number leaves 0 (the scheme's port is used then).
        {"http://example.com:abc/x", "example.com", 0, "/x", false},
        // A host that also occurs inside the scheme keeps its own path.
        {"http://t/x", "t", 80, "/x", false},
        {"http://HTTP/Index", "http", 80, "/Index", false},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.address);
        const TransferAddress parts = splitTransferAddress(c.address);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.secure, c.secure);
    }
}

TEST(TransferAddressTest, RequestPathGoesOutAsPercentEncodedUtf8) {
    const std::pair<Text, std::string> cases[] = {
        {"/dir/Track.mp4?a=1&b=%2F", "/dir/Track.mp4?a=1&b=%2F"},
        {"/a b/\t\x7f", "/a%20b/%09%7F"},
        // Code page 936 "\xD6\xD0" is U+4E2D, three bytes in UTF-8.
        {"/\xD6\xD0.mp4", "/%E4%B8%AD.mp4"},
    };
    for (const auto& [path, encoded] : cases)
        EXPECT_EQ(encodeRequestPath(path), encoded);
}

struct BetweenCase {
    Text text, left, right;
    int32_t start;
    bool ignoreCase;
    Text expected;
};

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
