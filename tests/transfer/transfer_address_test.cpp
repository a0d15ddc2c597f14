#include "transfer/TransferAddress.h"

#include <utility>

#include <gtest/gtest.h>

namespace zd {
namespace {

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

} // namespace
} // namespace zd
