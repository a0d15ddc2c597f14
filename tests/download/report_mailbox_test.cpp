// The rule on the UI thread's side of the download reports: progress
// coalesced to the latest view per row and spaced in time, withheld progress
// delivered before the row's outcome. (Their crossing from the threads, in
// order and losing nothing, is the hand-off queue's: tests/core.)

#include "download/ReportMailbox.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(ReportMailbox, ProgressIsCoalescedAndSpacedPerRow) {
    ReportMailbox mailbox(30ms);
    const auto t0 = ReportMailbox::Clock::now();
    mailbox.post(DownloadReport(1, at(10)));
    mailbox.post(DownloadReport(1, at(20))); // replaces 10 before anyone took it
    mailbox.post(DownloadReport(2, at(5)));
    ReportMailbox::Taken first = mailbox.take(t0);
    EXPECT_EQ(describe(first), "p1:20 p2:5 ");
    EXPECT_FALSE(first.nextDue);

    mailbox.post(DownloadReport(1, at(30)));
    mailbox.post(DownloadReport(1, at(40)));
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
    mailbox.post(DownloadReport(1, at(50)));
    mailbox.take(t0);
    mailbox.post(DownloadReport(1, MediaIdentity{900, "\"v\""}));
    mailbox.post(DownloadReport(2, "retry"));
    mailbox.post(DownloadReport(1, at(100))); // too soon to deliver on its own
    mailbox.post(DownloadReport(1, outcomeOf(true)));
    mailbox.post(DownloadReport(2, outcomeOf(false))); // a row that never reported
    EXPECT_EQ(describe(mailbox.take(t0 + 1ms)), "i1:900 n2:retry p1:100 o1:1 o2:0 ");

    // The row is forgotten with its outcome: a new download of it reports at once.
    mailbox.post(DownloadReport(1, at(3)));
    EXPECT_EQ(describe(mailbox.take(t0 + 2ms)), "p1:3 ");
}

} // namespace
} // namespace zd
