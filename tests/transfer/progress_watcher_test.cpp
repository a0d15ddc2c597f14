/*
 * Checks ProgressWatcher against a shared ProgressRecord whose routine appends each call to a
 * CallLog. The test stores counts into the record and waits until the watcher reports them.
 * finish() adds one last call with done equal to total, while abandon() or destruction stops the
 * reports without it. Every call must arrive on a thread other than the test's.
 */
#include "transfer/ProgressWatcher.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zd {
namespace {

// One recorded call, plus the id of the thread it ran on, so tests can check which thread reported
// it.
struct Call {
    int32_t tag;
    int64_t total;
    int64_t done;
    int64_t elapsed;
    std::thread::id thread;
};

// The routine's calls, and a bounded wait for them.
class CallLog {
public:
    TransferProgressRoutine routine() {
        return [this](int32_t tag, const int64_t& total, const int64_t& done, const int64_t& elapsed) {
            {
                std::lock_guard lock(mutex_);
                calls_.push_back({tag, total, done, elapsed, std::this_thread::get_id()});
            }
            // Notifies after the lock is released, so a woken waitForCount does not block on the
            // mutex.
            changed_.notify_all();
        };
    }
    bool waitForCount(size_t count) {
        std::unique_lock lock(mutex_);
        // False after 30 seconds without enough calls, so a silent watcher fails the ASSERT
        // instead of hanging the test.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= count; });
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so checks run without the lock while the watcher thread may still
        // append.
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
};

std::shared_ptr<ProgressRecord> makeRecord(CallLog& log, int64_t total) {
    auto record = std::make_shared<ProgressRecord>();
    record->routine = log.routine();
    record->tag = 123;
    record->total.store(total);
    return record;
}

TEST(ProgressWatcherTest, ReportsGrowthOnceAndEndsWithDoneEqualToTotal) {
    CallLog log;
    auto record = makeRecord(log, 1000);
    ProgressWatcher watcher(record);

    // Elapsed is stored before done, so a poll that sees done 100 can only read elapsed 7.
    record->elapsed.store(7);
    record->done.store(100);
    ASSERT_TRUE(log.waitForCount(1));
    // Polls that find the same count stay silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    record->elapsed.store(20);
    record->done.store(400);
    ASSERT_TRUE(log.waitForCount(2));
    watcher.finish();

    const std::vector<Call> calls = log.calls();
    // Three calls: two growth reports plus finish's. The silent polls during the sleep add none.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].done, 100);
    EXPECT_EQ(calls[0].elapsed, 7);
    EXPECT_EQ(calls[1].done, 400);
    EXPECT_EQ(calls[1].elapsed, 20);
    // The last call: done = total, elapsed = the previous call's + 50.
    EXPECT_EQ(calls[2].total, 1000);
    EXPECT_EQ(calls[2].done, 1000);
    EXPECT_EQ(calls[2].elapsed, 70);
    for (const Call& call : calls) {
        EXPECT_EQ(call.tag, 123);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
}

TEST(ProgressWatcherTest, FinishWithoutEarlierReportsGivesOneCallWithElapsedZero) {
    CallLog log;
    auto record = makeRecord(log, 5000);
    ProgressWatcher watcher(record);
    // Done is never stored, so finish's call is the only one.
    watcher.finish();
    const std::vector<Call> calls = log.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].total, 5000);
    EXPECT_EQ(calls[0].done, 5000);
    EXPECT_EQ(calls[0].elapsed, 0);
}

TEST(ProgressWatcherTest, AbandonStopsWithoutTheLastCall) {
    CallLog log;
    auto record = makeRecord(log, 1000);
    {
        ProgressWatcher watcher(record);
        record->done.store(300);
        ASSERT_TRUE(log.waitForCount(1));
        watcher.abandon();
        const std::vector<Call> calls = log.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].done, 300);
    }
    // Destroying a watcher that still runs abandons it the same way.
    CallLog quiet;
    { ProgressWatcher watcher(makeRecord(quiet, 1000)); }
    // A watcher dropped without finish() never calls the routine.
    EXPECT_TRUE(quiet.calls().empty());
}

} // namespace
} // namespace zd
