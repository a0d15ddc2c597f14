#include "transfer/WebAddress.h"

#include <utility>

#include <gtest/gtest.h>

namespace zd {
namespace {

using Reading = WebAddress::Reading;

struct AddressCase {
    const char* address;
    const char* host;
    int32_t port;
    const char* path;
    bool secure;
};

TEST(WebAddressRequest, SplitsIntoHostPortPathAndScheme) {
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
        const WebAddress parts(c.address, Reading::request);
        EXPECT_EQ(parts.requestHost(), c.host);
        EXPECT_EQ(parts.requestPort(), c.port);
        EXPECT_EQ(parts.requestPath(), c.path);
        EXPECT_EQ(parts.secure(), c.secure);
    }
}

struct HostCase {
    Text address;
    bool domainOnly, keepPort;
    Text expected;
};

TEST(WebAddressPageRequest, LowerCaseHostWithOrWithoutPort) {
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
        EXPECT_EQ(WebAddress(c.address, Reading::pageRequest).requestHost(c.domainOnly, c.keepPort), c.expected)
            << c.address << " domainOnly=" << c.domainOnly << " keepPort=" << c.keepPort;
    }
}

TEST(WebAddressPageRequest, WrittenPortElseSchemeDefault) {
    const std::pair<Text, int32_t> cases[] = {
        {"http://example.com/", 80},       {"example.com", 80},
        {"https://example.com", 443},      {"HTTPS://EXAMPLE.COM/x", 443},
        {"http://example.com:8080", 8080}, {"https://example.com:8443/x?a=1", 8443},
        {"http://example.com:443/", 443},  {"https://example.com:port/", 0},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(WebAddress(address, Reading::pageRequest).requestPort(), expected) << address;
}

TEST(WebAddressPageRequest, PathKeepsQueryAndLetterCase) {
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
        EXPECT_EQ(WebAddress(address, Reading::pageRequest).requestPath(), expected) << address;
}

// Odd text on which the callers' readings part: each keeps the answer it has always given.
TEST(WebAddressReadings, OddTextIsReadAsEachCallerAlwaysDid) {
    struct Case {
        Text address;
        Reading reading;
        Text scheme, authority, rest;
    } cases[] = {
        // Before the first colon: a scheme name for a link, anything for the identity, never for a request.
        {"h.example:8080/x", Reading::link, "h.example", "8080", "/x"},
        {"127.0.0.1:8080/x", Reading::link, "", "127.0.0.1:8080", "/x"},
        {"127.0.0.1:8080/x", Reading::identity, "127.0.0.1", "8080", "/x"},
        {"127.0.0.1:8080/x", Reading::request, "", "127.0.0.1:8080", "/x"},
        // "?" ends a link's authority; a request's host runs to the first "/".
        {"http://h.example?a=/b", Reading::link, "http", "h.example", "?a=/b"},
        {"http://h.example?a=/b", Reading::request, "http", "h.example?a=", "/b"},
        // "http://" later in the text starts the page fetch's host, not the transfer's.
        {"see http://h.example/p", Reading::pageRequest, "http", "h.example", "/p"},
        {"see http://h.example/p", Reading::request, "", "see http:", "//h.example/p"},
        // A request reads the address as code page 936: the "/" after a lead byte is its second byte.
        {"http://h\xD6/x", Reading::request, "http", "h\xD6/x", ""},
        {"http://h\xD6/x", Reading::link, "http", "h\xD6", "/x"},
        // A page address whose last two-byte character is cut names no host.
        {"http://h\xD6", Reading::pageRequest, "http", "", ""},
        {"http://h\xD6", Reading::request, "http", "h\xD6", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " read as " + std::to_string(static_cast<int>(c.reading)));
        const WebAddress parts(c.address, c.reading);
        EXPECT_EQ(parts.scheme(), c.scheme);
        EXPECT_EQ(parts.authority(), c.authority);
        EXPECT_EQ(parts.rest(), c.rest);
    }
}

TEST(WebAddressReadings, UserInfoAndIPv6AreReadOnlyAsABrowserReadsThem) {
    struct Case {
        Text address;
        Text userInfo, host, port;     // as a browser reads them
        Text requestHost;              // as both requests read it
        int32_t requestPort, pagePort; // the first colon's number, the last one's
    } cases[] = {
        {"http://u:p@Host.example:81/x", "u:p", "Host.example", "81", "u", 0, 81},
        {"http://[::1]:8080/x", "", "[::1]", "8080", "[", 0, 8080},
        {"http://[::1]/x", "", "[::1]", "", "[", 0, 1},
        {"http://h.example:/x", "", "h.example", "", "h.example", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const WebAddress link(c.address);
        EXPECT_EQ(link.userInfo(), c.userInfo);
        EXPECT_EQ(link.host(), c.host);
        EXPECT_EQ(link.port(), c.port);
        EXPECT_EQ(WebAddress(c.address, Reading::request).requestHost(), c.requestHost);
        EXPECT_EQ(WebAddress(c.address, Reading::request).requestPort(), c.requestPort);
        EXPECT_EQ(WebAddress(c.address, Reading::pageRequest).requestPort(), c.pagePort);
    }
}

} // namespace
} // namespace zd
