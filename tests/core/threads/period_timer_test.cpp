#include "core/threads/PeriodTimer.h"

#include "support/QtEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(PeriodTimer, StartsStoppedAndFiresOnlyWhileItsPeriodIsPositive) {
    PeriodTimer timer(QStringLiteral("时钟3"));
    EXPECT_EQ(timer.objectName(), QStringLiteral("时钟3"));
    EXPECT_EQ(timer.period(), 0);
    EXPECT_FALSE(timer.isRunning());

    QSignalSpy fired(&timer, &PeriodTimer::fired);
    timer.setPeriod(10);
    EXPECT_TRUE(test::waitFor([&] { return fired.count() >= 3; }));

    timer.setPeriod(0);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.period(), 0);

    timer.setPeriod(50);
    timer.setPeriod(-7); // counts as 0
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.period(), 0);
}

TEST(PeriodTimer, SamePeriodKeepsTheRhythmAndAnotherRestarts) {
    PeriodTimer timer(QStringLiteral("苇歌时钟"));
    timer.setPeriod(100000);
    ASSERT_TRUE(test::waitFor([&] { return timer.remainingMilliseconds() <= 99500; }));

    const int before = timer.remainingMilliseconds();
    timer.setPeriod(100000);
    EXPECT_TRUE(timer.isRunning());
    EXPECT_LE(timer.remainingMilliseconds(), before); // not started afresh

    timer.setPeriod(200000);
    EXPECT_TRUE(timer.isRunning());
    EXPECT_GT(timer.remainingMilliseconds(), 100000); // started afresh
}

} // namespace
} // namespace zd
