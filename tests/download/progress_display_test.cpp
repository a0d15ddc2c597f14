/*
 * Tests how download progress is shown: formatDuration turns milliseconds into a zero-padded
 * hours, minutes and seconds text in several styles, and reportProgress turns a progress report
 * into a view with a percent position, a label and a row state. The utf8 helper converts the code
 * page 936 results so expectations can be written as UTF-8 literals. A report under any tag other
 * than progressTag gives no view.
 */
#include "download/ProgressDisplay.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

std::string utf8(const Text& t) {
    return cp936ToUtf8(t);
}

// Hours are not capped at two digits (360000000 ms shows as 100:00:00), any part of a second is
// dropped, and style 5 gives an empty text.
TEST(FormatDuration, StylesAndPadding) {
    struct Case {
        int32_t ms, style;
        std::string expected; // UTF-8
    } cases[] = {
        {3725000, 4, "01:02:05"},
        {125000, 4, "00:02:05"},
        {360000000, 4, "100:00:00"},
        {3725000, 1, "01小时02分05秒"},
        {3725000, 2, "01-02-05"},
        {3725000, 3, "01/02/05"},
        {3725000, 5, ""},
        {0, 4, "00:00:00"},
        {999, 4, "00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(formatDuration(c.ms, c.style)), c.expected) << c.ms << " style " << c.style;
}

// In the first case 250000 of 1000000 bytes after 10000 ms gives position 25, and the remaining
// 750000 bytes at that rate take 30000 ms, shown as 00:00:30.
TEST(ReportProgress, PositionEstimateAndState) {
    struct Case {
        int64_t total, done, elapsed;
        int32_t position;
        std::string label;
        RowState state;
    } cases[] = {
        {1000000, 250000, 10000, 25, "剩余时间：00:00:30", RowState::downloading},
        // 29 / 100 is formed before the multiplication, so the product truncates to 28.
        {100, 29, 1000, 28, "剩余时间：00:00:02", RowState::downloading},
        // Truncated, not rounded; less than 5 ms left already counts as done.
        {1000000, 999999, 60000, 99, "剩余时间：00:00:00", RowState::complete},
        {5000, 5000, 1234, 100, "剩余时间：00:00:00", RowState::complete},
        // A report at the first instant has no time left, also one past the announced length.
        {1000, 500, 0, 50, "剩余时间：00:00:00", RowState::complete},
        {1000, 2000, 0, 200, "剩余时间：00:00:00", RowState::complete},
    };
    for (const Case& c : cases) {
        const auto view = reportProgress(progressTag, c.total, c.done, c.elapsed);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->position, c.position) << c.done;
        EXPECT_EQ(utf8(view->label), c.label) << c.done;
        EXPECT_EQ(view->rowState, c.state) << c.done;
    }
}

TEST(ReportProgress, OtherTagsAreIgnored) {
    EXPECT_FALSE(reportProgress(7, 100, 50, 10));
}

TEST(ReportProgress, UnknownLengthShowsBytesReceived) {
    const auto view = reportProgress(progressTag, 0, 3 * 1024 * 1024 + 512 * 1024, 500);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->position);
    EXPECT_EQ(utf8(view->label), "已接收：3.5 MB");
    EXPECT_EQ(view->rowState, RowState::downloading);
}

} // namespace
} // namespace zd
