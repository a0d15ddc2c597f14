#include "text/SizeText.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(SizeText, EachStyleAtItsUnitsEdges) {
    struct Case {
        int64_t bytes;
        SizeStyle style;
        std::string expected; // UTF-8
    } cases[] = {
        {812, SizeStyle::figures, "812 B"},
        {999, SizeStyle::figures, "999 B"},
        {1000, SizeStyle::figures, "1.0 KB"}, // three digits at most
        {1024 * 1024, SizeStyle::figures, "1.0 MB"},
        {-5, SizeStyle::figures, "0 B"},
        {5LL << 40, SizeStyle::figures, "5.0 TB"},
        {1000, SizeStyle::rounded, "1000 B"},
        {1024, SizeStyle::rounded, "1 KB"},
        {3 * 1024 + 100, SizeStyle::rounded, "3.1 KB"},
        {3 * 1024 * 1024 + 512 * 1024, SizeStyle::rounded, "3.5 MB"},
        {5LL << 30, SizeStyle::rounded, "5120 MB"}, // nothing above MB
        {64 * 1024 * 1024, SizeStyle::exact, "64 MiB"},
        {512 * 1024, SizeStyle::exact, "512 KiB"},
        {1024 * 1024 + 1024, SizeStyle::exact, "1025 KiB"},
        {100, SizeStyle::exact, "100 字节"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sizeText(c.bytes, c.style), c.expected) << c.bytes << " style " << static_cast<int>(c.style);
}

TEST(SizeText, ReceivedInTheTotalsUnit) {
    EXPECT_EQ(sizesText(100, 7759462), "0.0/7.4 MB");
    EXPECT_EQ(sizesText(9000, 8000), "8.8/7.8 KB");
}

} // namespace
} // namespace zd
