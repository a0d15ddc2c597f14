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

} // namespace
} // namespace zd
