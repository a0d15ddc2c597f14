#include "download/MediaFileName.h"
#include "download/MediaLink.h"
#include "download/RetryRules.h"
#include "download/SchedulerRules.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zd {
namespace {

TEST(CutBetween, FindsTheLinkBetweenMarkers) {
    struct Case {
        Text html, expected;
    } cases[] = {
        {"<a href=\"/iosp/p.htm?http://m.example/a.mp4\">x</a>", "http://m.example/a.mp4"},
        // The marker in capitals is found all the same; the first of several is used.
        {"<a href=\"/IOSP/P.HTM?one\"><a href=\"/iosp/p.htm?two\">", "one"},
        {"/iosp/p.htm?\"", ""},
    };
    for (const Case& c : cases) {
        const MediaLinkRead read = mediaLinkOf(c.html);
        EXPECT_EQ(read.kind, MediaLinkRead::link) << c.html;
        EXPECT_EQ(read.url, c.expected) << c.html;
    }
    // Either marker missing: the element holds no link.
    for (const Text& html : {Text("/iosp/p.htm?no quote after it"), Text("<div>nothing here</div>"), Text()}) {
        const MediaLinkRead read = mediaLinkOf(html);
        EXPECT_EQ(read.kind, MediaLinkRead::noLink) << html;
        EXPECT_EQ(read.url, "") << html;
    }
    EXPECT_EQ(cutBetween("a[1]b[2]", "[", "]", 4), "2");
    EXPECT_EQ(cutBetween("a[1]b[2]", "[", "]", -5), "1");
    EXPECT_EQ(cutBetween("a[1]b[2", "[", "]", 4), std::nullopt);
}

TEST(MediaFileName, StaysOneComponentInsideTheFolder) {
    struct Case {
        Text name, expected;
    } cases[] = {
        {"Track 1", "Track 1.mp4"},
        {"../../etc/passwd", ".._.._etc_passwd.mp4"},
        {"a\\b/c", "a_b_c.mp4"},
        {"tab\there\x01", "tab_here_.mp4"},
        {"", utf8ToCp936("未命名.mp4")},
        {".", utf8ToCp936("未命名.mp4")},
        {"..", utf8ToCp936("未命名.mp4")},
        {"...", "....mp4"},
        // The trail byte of a two-byte character may be 0x5C ("\"): it is kept.
        {"\x95\x5C", "\x95\x5C.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mediaFileName(c.name), c.expected) << c.name;
}

TEST(MediaFileName, NumberedNamesAndSafeNames) {
    EXPECT_EQ(numberedMediaFileName("Track", 1), "Track.mp4");
    EXPECT_EQ(numberedMediaFileName("Track", 2), "Track (2).mp4");
    EXPECT_EQ(numberedMediaFileName("a/b", 13), "a_b (13).mp4");
    // The number always fits: the name gives way to it.
    const Text longName(300, 'x');
    const Text numbered = numberedMediaFileName(longName, 2);
    EXPECT_EQ(numbered.size(), maxMediaFileNameBytes);
    EXPECT_EQ(numbered.substr(numbered.size() - 8), " (2).mp4");

    for (const Text& safe : {Text("Track.mp4"), Text("Track (2).mp4"), mediaFileName(longName), numbered})
        EXPECT_TRUE(isSafeMediaFileName(safe)) << safe;
    for (const Text& unsafe : {Text(""), Text(".mp4"), Text("a/b.mp4"), Text("../x.mp4"), Text("x.mp3"),
                               Text("a\nb.mp4"), Text(300, 'x') + ".mp4"})
        EXPECT_FALSE(isSafeMediaFileName(unsafe)) << unsafe;
}

TEST(MediaFileName, BytesThatAreNoCharacterCountThreeEachOnDisk) {
    // Each such byte is written as U+FFFD, three bytes of UTF-8.
    const Text name = "\xF6." + Text(100, '\xFF') + "N";
    for (const Text& fileName : {mediaFileName(name), numberedMediaFileName(name, 12)}) {
        EXPECT_LE(cp936ToUtf8(fileName).size(), maxMediaFileNameBytes);
        EXPECT_TRUE(isSafeMediaFileName(fileName));
    }
    EXPECT_FALSE(isSafeMediaFileName(Text(120, '\xFF') + ".mp4")) << "360 bytes on disk";
}

TEST(MediaFileName, LongNamesAreCutAtACharacterBoundary) {
    Text longName;
    for (int i = 0; i < 300; ++i)
        longName += "\xCE\xAD"; // 苇, three bytes in UTF-8
    const std::string utf8 = cp936ToUtf8(mediaFileName(longName));
    EXPECT_LE(utf8.size(), maxMediaFileNameBytes);
    EXPECT_GT(utf8.size(), maxMediaFileNameBytes - 3);
    EXPECT_EQ(utf8.substr(utf8.size() - 4), ".mp4");
    EXPECT_EQ((utf8.size() - 4) % 3, 0u) << "a character was cut in two";
}

TEST(SchedulerRules, TickLeavesEveryRowThatIsNotDownloading) {
    struct Case {
        RowState state;
        int32_t row, rows;
        bool wait, stop; // neither: the next row starts
        int32_t next;
    } cases[] = {
        {RowState::downloading, 1, 5, true, false, 1},
        {RowState::waiting, 1, 5, false, false, 2},
        {RowState::complete, 1, 5, false, false, 2},
        {RowState::failed, 1, 5, false, false, 2},
        {RowState::handedOff, 1, 5, false, false, 2},
        {RowState::complete, 4, 5, false, true, 5},
        // The list was shortened below the current row, or it is empty: the run ends.
        {RowState::downloading, 7, 3, false, true, 8},
        {RowState::waiting, 0, 0, false, true, 1},
    };
    for (const Case& c : cases) {
        const SchedulerStep step = schedulerTick(c.state, c.row, c.rows);
        EXPECT_EQ(step.wait, c.wait) << c.row << "/" << c.rows;
        EXPECT_EQ(step.stop, c.stop) << c.row << "/" << c.rows;
        EXPECT_EQ(step.currentRow, c.next) << c.row << "/" << c.rows;
    }
}

TEST(SchedulerRules, TickPassesOverRowsAlreadyComplete) {
    // Rows 2 and 3 are complete: from row 1 the next row taken is 4; from row 3, the end.
    const auto complete = [](int32_t row) { return row == 2 || row == 3 || row == 5; };
    SchedulerStep step = schedulerTick(RowState::failed, 1, 6, complete);
    EXPECT_FALSE(step.wait || step.stop);
    EXPECT_EQ(step.currentRow, 4);
    step = schedulerTick(RowState::complete, 4, 6, complete);
    EXPECT_TRUE(step.stop);
    EXPECT_EQ(step.currentRow, 6);
}

TEST(SchedulerRules, WatchdogJudgesOnlyAStalledDownload) {
    EXPECT_TRUE(watchdogTrips(RowState::downloading, 100, 100));
    EXPECT_FALSE(watchdogTrips(RowState::downloading, 150, 100));
    EXPECT_FALSE(watchdogTrips(RowState::downloading, 100, std::nullopt));
    EXPECT_FALSE(watchdogTrips(RowState::waiting, 100, 100));
    EXPECT_FALSE(watchdogTrips(RowState::complete, 100, 100));
}

// The ladder counts attempts without progress; attempts with progress wait a second
// and use up none of it, up to their own bound; a server's Retry-After holds for both.
TEST(RetryRules, AttemptsWithProgressStandAside) {
    using Action = RetryStep::Action;
    const struct {
        FailureKind kind;
        AttemptCount made;
        bool progressed;
        int32_t retryAfter;
        Action action;
        int32_t wait;
    } cases[] = {
        {FailureKind::transient, {1, 0}, false, -1, Action::retry, 2},
        {FailureKind::transient, {3, 0}, false, -1, Action::retry, 8},
        {FailureKind::transient, {4, 0}, false, -1, Action::freshLink, 0},
        {FailureKind::transient, {0, 1}, true, -1, Action::retry, continueWaitSeconds},
        {FailureKind::transient, {3, 40}, true, -1, Action::retry, continueWaitSeconds},
        {FailureKind::transient, {2, 5}, false, -1, Action::retry, 4},
        {FailureKind::transient, {0, 3}, true, 30, Action::retry, 30},
        {FailureKind::transient, {0, attemptsWithProgressPerLink}, true, -1, Action::freshLink, 0},
        {FailureKind::staleLink, {0, 1}, true, -1, Action::freshLink, 0},
        {FailureKind::final, {0, 1}, true, -1, Action::giveUp, 0},
    };
    for (const auto& c : cases) {
        const RetryStep step = nextRetryStep(c.kind, c.made, c.progressed, c.retryAfter);
        const std::string name = std::to_string(c.made.withoutProgress) + "+" + std::to_string(c.made.withProgress);
        EXPECT_EQ(step.action, c.action) << name;
        EXPECT_EQ(step.waitSeconds, c.wait) << name;
    }
}

// A write that fails for want of space says so; any other write failure keeps the general words.
TEST(RetryRules, AFullDiskIsNamedAsSuch) {
    const std::pair<int, std::string> cases[] = {
        {ENOSPC, "磁盘空间不足，无法写入文件"},
        {EDQUOT, "磁盘空间不足，无法写入文件"},
        {EACCES, "无法写入文件"},
        {0, "无法写入文件"},
    };
    for (const auto& [error, reason] : cases)
        EXPECT_EQ(failureReason(TransferError::writeFailed, 0, error), reason) << error;
    // Whatever the errno, a full disk is a failure that trying again cannot mend.
    EXPECT_EQ(failureKindOf(TransferError::writeFailed, 0), FailureKind::final);
}

} // namespace
} // namespace zd
