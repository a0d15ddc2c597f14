// The hand-off between threads: values pushed by many threads arrive whole
// and in each thread's order, one wake at a time serves every push before it,
// nothing arrives once the receiver is gone, and a receiver on a thread of its
// own takes what is left when the queue closes.

#include "core/threads/HandoffQueue.h"

#include "support/QtEnvironment.h"

#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace zd {
namespace {

using test::waitFor;

// A receiver on this thread that drains on every wake.
struct Receiver {
    QObject object;
    std::vector<std::vector<int>> batches; // one per wake
    HandoffQueue<int> queue{&object, [this] { batches.push_back(queue.drain()); }};
};

TEST(HandoffQueue, OneWakeServesEveryPushBeforeIt) {
    Receiver receiver;
    std::thread([&receiver] {
        for (int i = 1; i <= 3; ++i)
            receiver.queue.push(i);
    }).join();
    ASSERT_TRUE(waitFor([&] { return !receiver.batches.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.batches, (std::vector<std::vector<int>>{{1, 2, 3}}));

    receiver.queue.push(4);
    ASSERT_TRUE(waitFor([&] { return receiver.batches.size() == 2; }));
    EXPECT_EQ(receiver.batches.back(), std::vector<int>{4});
}

TEST(HandoffQueue, ManyThreadsArriveWholeAndInOrder) {
    constexpr int threadCount = 4, pushesPerThread = 2000;
    QObject object;
    std::map<int, int> last; // per thread, the latest value seen
    bool ordered = true;
    int received = 0, emptyWakes = 0;
    HandoffQueue<std::pair<int, int>> queue(&object, [&] {
        const std::vector<std::pair<int, int>> batch = queue.drain();
        emptyWakes += batch.empty();
        for (const auto& [thread, value] : batch) {
            ordered &= value == last[thread] + 1;
            last[thread] = value;
            ++received;
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&queue, t] {
            for (int i = 1; i <= pushesPerThread; ++i)
                queue.push({t, i});
        });
    const bool all = waitFor([&] { return received == threadCount * pushesPerThread; });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(all) << received;
    QCoreApplication::processEvents();
    EXPECT_TRUE(ordered);
    // A second wake is asked for only after the first drained: none finds the queue empty.
    EXPECT_EQ(emptyWakes, 0);
    EXPECT_EQ(received, threadCount * pushesPerThread);
}

TEST(HandoffQueue, NothingArrivesOnceTheReceiverIsGone) {
    int wakes = 0;
    auto receiver = std::make_unique<QObject>();
    auto queue = std::make_unique<HandoffQueue<int>>(receiver.get(), [&wakes] { ++wakes; });
    std::thread([&queue] { queue->push(1); }).join();
    queue.reset();
    receiver.reset();
    // A later wake of a live queue comes through, so the earlier one would have by now.
    Receiver later;
    later.queue.push(2);
    ASSERT_TRUE(waitFor([&] { return !later.batches.empty(); }));
    EXPECT_EQ(wakes, 0);
}

TEST(HandoffQueue, AThreadOfItsOwnTakesWhatIsLeftOnceClosed) {
    HandoffQueue<int> queue;
    std::vector<int> taken;
    std::thread worker([&] {
        while (std::optional<int> value = queue.waitPop())
            taken.push_back(*value);
    });
    for (int i = 0; i < 100; ++i)
        queue.push(i);
    queue.close();
    queue.push(100); // too late
    worker.join();
    ASSERT_EQ(taken.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(taken[static_cast<size_t>(i)], i);
}

} // namespace
} // namespace zd
