// Subscriptions from outside: kept in the settings file by --subscribe and
// --unsubscribe, listed, refused with the line of a hand-edited mistake; and
// the window's core and the command line watching one subscription at once,
// which fetch every track once and leave every file whole.

#include "core/BatchRun.h"
#include "core/SettingsFile.h"
#include "core/WatchRounds.h"
#include "text/Codec.h"

#include "cli/Program.h"
#include "support/FakeSite.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zd {
namespace {

// Each Program here is given --config pointing at a settings file inside a temporary home. The
// library folder the subscriptions save into lives in that same home.
class SubscriptionsTest : public ::testing::Test {
protected:
    // bytesPerSecond is passed on to the fake site's media. The last test uses 300000 bytes at
    // 600000 per second as half a second per track.
    void addTrack(int id, size_t size, int64_t bytesPerSecond = 0) {
        test::addTrackWithMedia(site, id, size, bytesPerSecond);
    }
    // Each call replaces category page 1. Tracks appear in the order given, titled "曲" plus the
    // id, and the saved files take those names.
    void listCategory(const std::vector<int>& ids) {
        std::vector<test::Track> listed;
        for (int id : ids)
            listed.push_back({std::to_string(id), utf8ToCp936("曲" + std::to_string(id))});
        site.addCategoryPage("/sort/c1/1.html", listed);
    }
    // Counting media requests per track is how "fetched once" is measured.
    size_t mediaRequests(int id) const { return site.requestsTo("/media/" + std::to_string(id) + ".mp4").size(); }
    // The headless program with this test's settings file.
    QStringList headless(const QStringList& more) const {
        return QStringList{QStringLiteral("--config"), QString::fromStdString(config.string())} + more;
    }
    // Errors are kept in lastErrors for the assertion messages that follow.
    int run(const QStringList& arguments) {
        Program program(headless(arguments));
        const int status = program.finish();
        lastErrors = program.errors().toStdString();
        return status;
    }

    test::FakeSite site;
    test::TempFolder home;
    const std::filesystem::path config = home.path() / "zarvo-dl.conf";
    const std::filesystem::path library = home.path() / "慢摇";
    std::string lastErrors;
};

TEST_F(SubscriptionsTest, SubscribingKeepsTheAddressWithItsFolderAndAMistakeIsNamedByItsLine) {
    const QString address = QString::fromStdString(site.address("/sort/c1/1.html"));
    listCategory({});
    ASSERT_EQ(
        run({QStringLiteral("--subscribe"), address, QStringLiteral("-o"), QString::fromStdString(library.string())}),
        0)
        << lastErrors;
    // Twice is once.
    ASSERT_EQ(run({QStringLiteral("--subscribe"), address}), 0) << lastErrors;
    // clean() reports whether the file was read without problems, and firstProblem gives the
    // message shown if not.
    SettingsFileRead read = readSettingsFile(config);
    ASSERT_TRUE(read.clean()) << read.firstProblem(config);
    ASSERT_EQ(read.settings.subscriptions.size(), 1u);
    // The folder passed with -o is stored with a trailing slash appended.
    EXPECT_EQ(read.settings.subscriptions[0].folder, library.string() + "/");

    Program listed(headless({QStringLiteral("--json"), QStringLiteral("--subscriptions")}));
    ASSERT_EQ(listed.finish(), 0);
    ASSERT_EQ(listed.eventsOf("subscription").size(), 1u);
    EXPECT_EQ(listed.eventsOf("subscription")[0].value(QStringLiteral("address")).toString(), address);

    // A hand-edited mistake: named with its line, nothing runs, the file stays as written.
    std::string text = test::readWholeFile(config) + "\n[subscription]\nadress = x\n";
    std::ofstream(config, std::ios::trunc) << text;
    // The count of newlines equals the 1-based line of "adress", whether or not the original text
    // ended in a newline. For example, 4 lines ending in a newline gives 4 + 3 = 7, which is the
    // line of the bad key.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    // A file mistake gives status 2, and the watch does not start.
    EXPECT_EQ(run({QStringLiteral("--watch")}), 2);
    EXPECT_NE(lastErrors.find(config.string() + ":" + std::to_string(lines) + ": unknown key 'adress'"),
              std::string::npos)
        << lastErrors;
    // Unsubscribing is refused with the same status, and the file is left byte for byte as
    // written.
    EXPECT_EQ(run({QStringLiteral("--unsubscribe"), address}), 2);
    EXPECT_EQ(test::readWholeFile(config), text);

    // A line end in a folder or an address would break the file: refused, and the file stays.
    text.resize(text.find("\n[subscription]\nadress"));
    std::ofstream(config, std::ios::trunc) << text;
    EXPECT_EQ(run({QStringLiteral("--subscribe"), address + QStringLiteral("?x=1"), QStringLiteral("-o"),
                   QStringLiteral("/tmp/a\n[subscription]")}),
              2);
    EXPECT_EQ(run({QStringLiteral("--subscribe"), address + QStringLiteral("\n[subscription]")}), 2);
    EXPECT_EQ(test::readWholeFile(config), text);
    std::ofstream(config, std::ios::trunc) << text;
    // Removing the subscription gives 0. Removing it again gives 1, which is distinct from the 2 a
    // refused file or argument gives.
    EXPECT_EQ(run({QStringLiteral("--unsubscribe"), address}), 0) << lastErrors;
    EXPECT_EQ(run({QStringLiteral("--unsubscribe"), address}), 1);
    EXPECT_TRUE(readSettingsFile(config).settings.subscriptions.empty());
}

TEST_F(SubscriptionsTest, AWatchOfNoSubscriptionWaitsAndTakesOneAddedMeanwhile) {
    addTrack(1, 20000);
    listCategory({1});
    std::ofstream(config) << "# no subscription yet\n";
    // ZD_WATCH_PERIOD_MS is set in the program's environment. The 300 ms period keeps the watch's
    // waits short while nothing is subscribed.
    Program watch(headless({QStringLiteral("--json"), QStringLiteral("--watch")}),
                  {QStringLiteral("ZD_WATCH_PERIOD_MS=300")});
    // Padded as a paste leaves it: the blanks are no part of the address.
    const QString address = QString::fromStdString(site.address("/sort/c1/1.html"));
    ASSERT_EQ(run({QStringLiteral("--subscribe"), QStringLiteral(" ") + address + QStringLiteral("\t"),
                   QStringLiteral("-o"), QString::fromStdString(library.string())}),
              0)
        << lastErrors;
    // The period's waits, a browser's start and a round: on a machine kept busy, minutes.
    ASSERT_TRUE(watch.waitForEvent(
        [](const QJsonObject& e) {
            // The watch is done once a round reports one complete track, which is the one
            // subscribed after it started.
            return e.value(QStringLiteral("event")).toString() == QStringLiteral("round") &&
                   e.value(QStringLiteral("complete")).toInt() == 1;
        },
        180000))
        << watch.errors().toStdString();
    EXPECT_EQ(test::readWholeFile(library / "曲1.mp4"), test::mediaBytes(20000, 1));
    ASSERT_EQ(readSettingsFile(config).settings.subscriptions.size(), 1u);
    // The stored address is the trimmed address in cp936, which shows the padding was dropped
    // before saving.
    EXPECT_EQ(readSettingsFile(config).settings.subscriptions[0].address, utf8ToCp936(address.toStdString()));
    // A SIGTERM ends the watch with status 0, as SIGINT does in the last test.
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.finish(), 0) << watch.errors().toStdString();
}

TEST_F(SubscriptionsTest, TheWindowsWatchAndTheServiceOnOneSubscriptionFetchEveryTrackOnce) {
    for (int id = 1; id <= 3; ++id)
        addTrack(id, 300000, 600000); // half a second each
    listCategory({2, 1});
    const std::filesystem::path record = home.path() / "downloaded.txt";
    // The subscription gives both watchers the same address and folder. One shared record file is
    // also set in the settings below and on the window's run.
    Subscription subscription{utf8ToCp936(site.address("/sort/c1/1.html")), library.string() + "/", false, false};
    // The edit must report nothing for the test to go on.
    ASSERT_FALSE(editSettingsFile(config, [&](FileSettings& settings) {
        settings.record = true;
        settings.recordFile = record;
        settings.intervalSeconds = 8;
        settings.subscriptions = {subscription};
        return true;
    }));
    // The same period feeds the service's environment and WatchRounds, so both sides start rounds
    // at the same pace.
    const std::chrono::milliseconds period(1500);
    Program service(headless({QStringLiteral("--json"), QStringLiteral("--watch")}),
                    {QStringLiteral("ZD_WATCH_PERIOD_MS=%1").arg(period.count())});

    // The window's core, with the same record, as the window runs its watch.
    BatchRun run;
    // The window's run is given a different save folder. The final check that "elsewhere" never
    // appears shows the subscription's folder is used instead.
    run.settings().saveFolder = home.path() / "elsewhere/";
    run.settings().downloadRecord = record;
    run.settings().intervalSeconds = 8;
    WatchRounds window(run, {watchTargetOf(subscription)}, period, false);
    int windowTurns = 0;
    // Each targetEnded signal counts as one window turn, the counterpart of a service "round"
    // event.
    QObject::connect(&window, &WatchRounds::targetEnded, [&](const RoundReport&) { ++windowTurns; });
    window.begin();

    const auto turnsOfBoth = [&](int atLeast) {
        return test::waitFor(
            [&] {
                // A never-true predicate with a zero timeout only reads the service's pending
                // output, so eventsOf sees events that came since the last poll.
                service.waitForEvent([](const QJsonObject&) { return false; }, 0); // reads what came
                return windowTurns >= atLeast && static_cast<int>(service.eventsOf("round").size()) >= atLeast;
            },
            90000);
    };
    // told builds the failure message from the window's count, every non-progress service event
    // and the service's errors.
    const auto told = [&] {
        std::string said = "window turns " + std::to_string(windowTurns) + "; service: ";
        for (const QJsonObject& event : service.events())
            if (event.value(QStringLiteral("event")).toString() != QStringLiteral("progress"))
                said += QJsonDocument(event).toJson(QJsonDocument::Compact).toStdString() + "\n";
        return said + service.errors().toStdString();
    };
    ASSERT_TRUE(turnsOfBoth(2)) << told();
    // Track 3 is listed only after both sides have had two turns. Each side must then reach three
    // turns beyond the larger count, so both see the new listing while the other may be fetching.
    listCategory({3, 2, 1});
    const int now = std::max(windowTurns, static_cast<int>(service.eventsOf("round").size()));
    ASSERT_TRUE(turnsOfBoth(now + 3)) << told();
    // The window is stopped and awaited out of its round before the service is interrupted, so
    // neither is writing when the folder is read.
    window.stop();
    ASSERT_TRUE(test::waitFor([&] { return !window.inRound(); }, 30000));
    service.signal(SIGINT);
    EXPECT_EQ(service.finish(), 0) << service.errors().toStdString();
    // settleLibrary runs only after both watchers have ended, and before the folder is listed.
    run.settleLibrary();

    std::vector<std::string> files;
    for (const std::filesystem::path& entry : test::entriesBesideCatalogue(library))
        files.push_back(entry.filename().string());
    std::sort(files.begin(), files.end());
    // Exactly three plain names are expected, with no numbered second copy of any track.
    EXPECT_EQ(files, (std::vector<std::string>{"曲1.mp4", "曲2.mp4", "曲3.mp4"}));
    for (int id = 1; id <= 3; ++id) {
        // One media request per track across both programs shows that neither fetched a track the
        // other had already taken.
        EXPECT_EQ(mediaRequests(id), 1u) << id;
        EXPECT_EQ(test::readWholeFile(library / ("曲" + std::to_string(id) + ".mp4")), test::mediaBytes(300000, id))
            << id;
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / "elsewhere"));
}

} // namespace
} // namespace zd
