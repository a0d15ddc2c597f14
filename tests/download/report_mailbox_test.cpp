// The mailbox between download threads and the UI thread: one wake per batch
// of posts, progress coalesced to the latest view per row and spaced in time,
// withheld progress delivered before the row's outcome, and many threads
// posting at once losing nothing.

#include "download/ReportMailbox.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zd {
namespace {

using namespace std::chrono_literals;
using Kind = DownloadReport::Kind;

ProgressView at(int32_t percent) {
    ProgressView view;
    view.position = percent;
    return view;
}

DownloadOutcome outcomeOf(bool ok) {
    DownloadOutcome outcome;
    outcome.ok = ok;
    return outcome;
}

// "p<row>:<percent>" or "o<row>:<ok>" per report, to compare whole sequences.
std::string describe(const ReportMailbox::Taken& taken) {
    std::string text;
    for (const DownloadReport& r : taken.reports) {
        if (r.kind == Kind::progress)
            text += "p" + std::to_string(r.rowId) + ":" + std::to_string(*r.view.position);
        else if (r.kind == Kind::outcome)
            text += "o" + std::to_string(r.rowId) + ":" + (r.outcome.ok ? "1" : "0");
        else if (r.kind == Kind::notice)
            text += "n" + std::to_string(r.rowId) + ":" + r.notice;
        else
            text += "i" + std::to_string(r.rowId) + ":" + std::to_string(r.identity.total);
        text += ' ';
    }
    return text;
}

TEST(ReportMailbox, WakesOncePerBatchOfPosts) {
    ReportMailbox mailbox;
    const auto t0 = ReportMailbox::Clock::now();
    EXPECT_TRUE(mailbox.postProgress(1, at(1)));
    EXPECT_FALSE(mailbox.postProgress(2, at(1)));
    EXPECT_FALSE(mailbox.postOutcome(3, outcomeOf(true)));
    mailbox.take(t0);
    EXPECT_TRUE(mailbox.postOutcome(1, outcomeOf(false)));
}

TEST(ReportMailbox, ProgressIsCoalescedAndSpacedPerRow) {
    ReportMailbox mailbox(30ms);
    const auto t0 = ReportMailbox::Clock::now();
    mailbox.postProgress(1, at(10));
    mailbox.postProgress(1, at(20)); // replaces 10 before anyone took it
    mailbox.postProgress(2, at(5));
    ReportMailbox::Taken first = mailbox.take(t0);
    EXPECT_EQ(describe(first), "p1:20 p2:5 ");
    EXPECT_FALSE(first.nextDue);

    mailbox.postProgress(1, at(30));
    mailbox.postProgress(1, at(40));
    ReportMailbox::Taken early = mailbox.take(t0 + 10ms);
    EXPECT_EQ(describe(early), "");
    ASSERT_TRUE(early.nextDue);
    EXPECT_EQ(*early.nextDue, t0 + 30ms);

    EXPECT_EQ(describe(mailbox.take(t0 + 30ms)), "p1:40 ");
    EXPECT_EQ(describe(mailbox.take(t0 + 90ms)), "");
}

TEST(ReportMailbox, WithheldProgressComesOutBeforeTheOutcomeAndNoticesKeepTheirOrder) {
    ReportMailbox mailbox(30ms);
    const auto t0 = ReportMailbox::Clock::now();
    mailbox.postProgress(1, at(50));
    mailbox.take(t0);
    mailbox.postIdentity(1, MediaIdentity{900, "\"v\""});
    mailbox.postNotice(2, "retry");
    mailbox.postProgress(1, at(100)); // too soon to deliver on its own
    mailbox.postOutcome(1, outcomeOf(true));
    mailbox.postOutcome(2, outcomeOf(false)); // a row that never reported
    EXPECT_EQ(describe(mailbox.take(t0 + 1ms)), "i1:900 n2:retry p1:100 o1:1 o2:0 ");

    // The row is forgotten with its outcome: a new download of it reports at once.
    mailbox.postProgress(1, at(3));
    EXPECT_EQ(describe(mailbox.take(t0 + 2ms)), "p1:3 ");
}

TEST(ReportMailbox, ConcurrentPostersLoseNoOutcomeAndKeepTheLastView) {
    ReportMailbox mailbox(0ms);
    constexpr int threadCount = 4, reportsPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&mailbox, t] {
            for (int i = 1; i <= reportsPerThread; ++i)
                mailbox.postProgress(t, at(i));
            mailbox.postOutcome(t, outcomeOf(true));
        });
    std::map<int64_t, int32_t> lastSeen;
    std::map<int64_t, int> outcomes;
    bool orderKept = true;
    const auto drain = [&] {
        for (const DownloadReport& r : mailbox.take(ReportMailbox::Clock::now()).reports) {
            if (r.kind == Kind::outcome) {
                ++outcomes[r.rowId];
                continue;
            }
            orderKept &= outcomes.count(r.rowId) == 0 && *r.view.position > lastSeen[r.rowId];
            lastSeen[r.rowId] = *r.view.position;
        }
    };
    while (outcomes.size() < threadCount)
        drain();
    for (std::thread& thread : threads)
        thread.join();
    drain();
    EXPECT_TRUE(orderKept);
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(outcomes[t], 1) << t;
        EXPECT_EQ(lastSeen[t], reportsPerThread) << t;
    }
}

} // namespace
} // namespace zd
