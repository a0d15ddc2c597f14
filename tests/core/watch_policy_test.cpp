// What every watch asks of its run, whichever face starts it: a record kept
// always, the playlist appended to, and the pause between rounds.

#include "core/WatchRounds.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zd {
namespace {

TEST(WatchPolicy, AWatchKeepsTheUsersRecordOrElseTheWindowsAndAppendsToThePlaylist) {
    test::TempFolder home;
    const std::filesystem::path dataFolder = home.path() / "data" / "zarvo-dl";
    const std::filesystem::path usersRecord = home.path() / "mine.txt";
    struct Case {
        std::filesystem::path given;
        std::filesystem::path kept;
    } cases[] = {
        {usersRecord, usersRecord},
        {{}, dataFolder / "downloaded.txt"},
    };
    for (const Case& c : cases) {
        RunSettings settings;
        settings.downloadRecord = c.given;
        WatchRounds::prepareSettings(settings, QString::fromStdString(dataFolder.string()));
        EXPECT_EQ(settings.downloadRecord, c.kept) << c.given;
        EXPECT_TRUE(settings.playlistAppends) << c.given;
    }
    // The window's record is made where it is kept; the user's is left to the run.
    EXPECT_TRUE(std::filesystem::is_directory(dataFolder));
    EXPECT_FALSE(std::filesystem::exists(usersRecord));
}

TEST(WatchPolicy, OnlyATestsPeriodShortensTheMinutesAndNeverBelowATenthOfASecond) {
    using std::chrono::milliseconds;
    struct Case {
        int32_t minutes;
        const char* testPeriodMs;
        milliseconds period;
    } cases[] = {
        {5, "", milliseconds(5 * 60 * 1000)},
        {1, "abc", milliseconds(60 * 1000)},
        {1, "-1", milliseconds(60 * 1000)},
        {1, "250", milliseconds(250)},
        {60, "0", milliseconds(100)},
        {1, "99", milliseconds(100)},
        {1, "99999999999", milliseconds(2147483647)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WatchRounds::periodOf(c.minutes, QString::fromLatin1(c.testPeriodMs)), c.period)
            << c.minutes << " " << c.testPeriodMs;
}

} // namespace
} // namespace zd
