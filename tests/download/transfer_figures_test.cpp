// The progress column's figures and the speed they show.

#include "download/SpeedMeter.h"
#include "download/TransferFigures.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace std::chrono_literals;

TEST(TransferFigures, PercentSizesAndSpeed) {
    EXPECT_EQ(progressFigures(3250586, 7759462, 1258291), "41%  3.1/7.4 MB  1.2 MB/s");
    EXPECT_EQ(progressFigures(100, 7759462, 0), "0%  0.0/7.4 MB  0 B/s");
    EXPECT_EQ(progressFigures(3250586, 0, 1024), "3.1 MB  1.0 KB/s") << "no total known";
    EXPECT_EQ(progressFigures(9000, 8000, 0), "100%  8.8/7.8 KB  0 B/s") << "never past 100%";
    EXPECT_EQ(progressFigures(3250586, 7759462, 1031680), "41%  3.1/7.4 MB  1.0 MB/s") << "three digits at most";
    EXPECT_EQ(sizeText(1000), "1.0 KB");
    // Where there is little room the sizes are left out, the percent and speed kept.
    EXPECT_EQ(briefProgressFigures(3250586, 7759462, 1258291), "41%  1.2 MB/s");
    EXPECT_EQ(briefProgressFigures(3250586, 0, 1024), "1.0 KB/s") << "no total known";
}

TEST(SpeedMeter, FollowsTheLastSecondsNotTheWholeDownload) {
    SpeedMeter meter(3s);
    const auto t0 = SpeedMeter::Clock::now();
    EXPECT_EQ(meter.bytesPerSecond(), 0);
    meter.add(t0, 0);
    EXPECT_EQ(meter.bytesPerSecond(), 0);
    // 10 MB/s for ten seconds, then 1 MB/s: three seconds later only the slow rate is left.
    for (int s = 1; s <= 10; ++s)
        meter.add(t0 + s * 1s, s * 10'000'000LL);
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 10'000'000);
    for (int s = 11; s <= 13; ++s)
        meter.add(t0 + s * 1s, 100'000'000LL + (s - 10) * 1'000'000LL);
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 1'000'000);
    // A download that starts over starts the meter over.
    meter.add(t0 + 14s, 500);
    EXPECT_EQ(meter.bytesPerSecond(), 0);
}

} // namespace
} // namespace zd
