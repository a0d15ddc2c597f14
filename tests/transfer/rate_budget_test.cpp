// The speed limit every media transfer of a run shares: several takers get
// the rate together, not each, and a taker that is waiting goes by a new rate
// (or by no limit, or by its cancel flag) at once.

#include "transfer/RateBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace zd {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls condition until it holds; false when the generous bound passes first.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = 20s) {
    const auto until = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(RateBudget, TakersShareOneRate) {
    constexpr int64_t rate = 64 * 1024;
    RateBudget budget(rate);
    const Clock::time_point start = Clock::now();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> total{0};
    std::vector<std::atomic<int64_t>> perTaker(3);
    std::vector<std::thread> takers;
    for (auto& mine : perTaker)
        takers.emplace_back([&budget, &stop, &total, &mine = mine] {
            while (!stop.load()) {
                const int64_t granted = budget.take(4096);
                EXPECT_GE(granted, 1);
                EXPECT_LE(granted, 4096);
                mine += granted;
                total += granted;
            }
        });
    // Long enough for the rate to show; every taker is served in its turn.
    const bool everyoneServed = waitFor([&] {
        bool all = true;
        for (const auto& mine : perTaker)
            all = all && mine.load() > 0;
        return all && Clock::now() - start > 1200ms;
    });
    const int64_t taken = total.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (std::thread& taker : takers)
        taker.join();
    EXPECT_TRUE(everyoneServed);
    // The bucket starts empty; at most a tenth of a second's worth on top of the rate.
    EXPECT_LE(taken, static_cast<int64_t>(rate * seconds) + rate / 10) << seconds << " s";
}

TEST(RateBudget, AWaitingTakerFollowsTheRateAndItsCancelFlag) {
    // At 1 byte/s a piece would be a minute away: each answer below comes from the change.
    struct Case {
        const char* name;
        int64_t newRate; // -1: the cancel flag is set instead
        int64_t expected;
    };
    const Case cases[] = {
        {"lifted", 0, 1 << 20},
        {"raised", 1 << 20, -1}, // a piece, at most the burst of the new rate
        {"cancelled", -1, 0},
    };
    for (const Case& c : cases) {
        RateBudget budget(1);
        std::atomic<bool> cancel{false};
        const Clock::time_point start = Clock::now();
        auto taken = std::async(std::launch::async, [&] { return budget.take(1 << 20, &cancel); });
        ASSERT_TRUE(waitFor([&] { return budget.heldBackSince(start); })) << c.name;
        EXPECT_EQ(taken.wait_for(200ms), std::future_status::timeout) << c.name;
        if (c.newRate >= 0)
            budget.setBytesPerSecond(c.newRate);
        else
            cancel = true;
        ASSERT_EQ(taken.wait_for(10s), std::future_status::ready) << c.name;
        const int64_t granted = taken.get();
        if (c.expected >= 0) {
            EXPECT_EQ(granted, c.expected) << c.name;
        } else {
            EXPECT_GE(granted, 1) << c.name;
            EXPECT_LE(granted, (1 << 20) / 10) << c.name;
        }
    }
}

} // namespace
} // namespace zd
