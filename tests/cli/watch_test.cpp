// Watching category pages from the command line, end to end: the built
// program against the fake site, with the period shortened. Later rounds ask
// the site for no page and no media of a track downloaded before, a round
// the site cannot answer is said and survived, and a signal ends the watch
// with 0, a record that cannot be read before anything starts. A range of
// pages is read only as far as it has something new.

#include "text/Codec.h"

#include "cli/Program.h"
#include "support/FakeSite.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace zd {
namespace {

const QString rowInterval = QStringLiteral("8");

bool isEvent(const QJsonObject& event, const char* kind) {
    return event.value(QStringLiteral("event")).toString() == QLatin1String(kind);
}

int number(const QJsonObject& event, const char* key) {
    return event.value(QLatin1String(key)).toInt(-1);
}

class WatchTest : public ::testing::Test {
protected:
    void addTrack(int id, size_t size, int64_t bytesPerSecond = 0) {
        test::addTrackWithMedia(site, id, size, bytesPerSecond);
    }
    test::Track track(int id) const { return {std::to_string(id), utf8ToCp936("曲" + std::to_string(id))}; }
    // The category, newest track first, as the site lists it.
    void listCategory(const std::vector<int>& ids) {
        std::vector<test::Track> listed;
        for (int id : ids)
            listed.push_back(track(id));
        site.addCategoryPage("/sort/c1/1.html", listed);
    }
    std::filesystem::path saved(int id) const { return saveFolder.path() / ("曲" + std::to_string(id) + ".mp4"); }
    QStringList arguments(const QStringList& more) const {
        return QStringList{QStringLiteral("--json"),
                           QStringLiteral("--interval"),
                           rowInterval,
                           QStringLiteral("--download-archive"),
                           qs(record.string()),
                           QStringLiteral("-o"),
                           qs(saveFolder.folderText())} +
               more;
    }
    size_t requestsTo(int id, const char* kind) const {
        return site.requestsTo(std::string("/") + kind + "/" + std::to_string(id) + (kind[0] == 'p' ? ".html" : ".mp4"))
            .size();
    }

    test::FakeSite site;
    test::TempFolder saveFolder;
    test::TempFolder data;
    const std::filesystem::path record = data.path() / "downloaded.txt";
};

TEST_F(WatchTest, LaterRoundsDownloadOnlyTheNewTracksAndARoundTheSiteCannotAnswerIsSurvived) {
    for (int id = 1; id <= 4; ++id)
        addTrack(id, 20000 * id);
    listCategory({2, 1});
    const std::filesystem::path playlist = saveFolder.path() / "new.m3u";
    Program program(arguments({QStringLiteral("--watch"), QStringLiteral("1"), QStringLiteral("--playlist"),
                               qs(playlist.string()), qs(site.address("/sort/c1/1.html"))}),
                    {QStringLiteral("ZD_WATCH_PERIOD_MS=300")});
    // Waits for a round after the first `after` rounds that satisfies condition.
    const auto roundWhere = [&](size_t after, const std::function<bool(const QJsonObject&)>& condition) {
        size_t rounds = 0;
        return program.waitForEvent(
            [&](const QJsonObject& e) { return isEvent(e, "round") && ++rounds > after && condition(e); });
    };
    ASSERT_TRUE(roundWhere(0, [](const QJsonObject&) { return true; })) << program.errors().toStdString();
    const QJsonObject first = program.eventsOf("round").front();
    EXPECT_EQ(number(first, "pages"), 1);
    EXPECT_EQ(number(first, "new"), 2);
    EXPECT_EQ(number(first, "complete"), 2);
    EXPECT_EQ(number(first, "failed"), 0);
    EXPECT_FALSE(first.contains(QStringLiteral("cause")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(first.value(QStringLiteral("when")).toString())
                    .hasMatch());

    // A track is added at the top: the next round that sees it takes it, and only it.
    listCategory({3, 2, 1});
    ASSERT_TRUE(roundWhere(1, [](const QJsonObject& e) { return number(e, "new") == 1; }));
    const QJsonObject grown = program.eventsOf("round").back();
    EXPECT_EQ(number(grown, "complete"), 1);
    EXPECT_EQ(number(grown, "failed"), 0);
    EXPECT_EQ(std::filesystem::file_size(saved(3)), 60000u);
    for (int id : {1, 2}) {
        EXPECT_EQ(requestsTo(id, "play"), 1u) << id;
        EXPECT_EQ(requestsTo(id, "media"), 1u) << id;
    }
    EXPECT_EQ(requestsTo(3, "media"), 1u);
    const auto finished = program.eventsOf("finished");
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(str(finished.back(), "name"), "曲3");

    // The site goes down: the round says why, and the watch goes on to the next.
    size_t rounds = program.eventsOf("round").size();
    site.addRaw("/sort/c1/1.html", "down for maintenance", "text/html", 503);
    ASSERT_TRUE(roundWhere(rounds, [](const QJsonObject& e) { return e.contains(QStringLiteral("cause")); }));
    const QJsonObject down = program.eventsOf("round").back();
    EXPECT_TRUE(str(down, "cause").find("HTTP 503") != std::string::npos) << str(down, "cause");
    EXPECT_EQ(number(down, "new"), 0);
    rounds = program.eventsOf("round").size();
    listCategory({4, 3, 2, 1});
    ASSERT_TRUE(roundWhere(rounds, [](const QJsonObject& e) { return number(e, "complete") == 1; }))
        << program.errors().toStdString();
    EXPECT_EQ(std::filesystem::file_size(saved(4)), 80000u);
    EXPECT_EQ(requestsTo(3, "media"), 1u);

    program.signal(SIGINT);
    EXPECT_EQ(program.finish(30000), 0) << program.errors().toStdString();
    EXPECT_EQ(program.eventsOf("summary").size(), 0u);

    // Every round added what it downloaded to the playlist, in the order they came.
    std::ifstream kept(playlist);
    std::vector<std::string> entries;
    for (std::string line; std::getline(kept, line);)
        if (!line.empty() && line[0] != '#')
            entries.push_back(line);
    EXPECT_EQ(entries, (std::vector<std::string>{"曲2.mp4", "曲1.mp4", "曲3.mp4", "曲4.mp4"}));
}

TEST_F(WatchTest, ASignalEndsTheWatchWithZeroAfterTheRunningTrackOrAtOnceBetweenRounds) {
    addTrack(1, 600000, 300000); // two seconds
    addTrack(2, 1000);
    listCategory({1, 2});
    const QStringList watch =
        arguments({QStringLiteral("--watch"), QStringLiteral("60"), qs(site.address("/sort/c1/1.html"))});
    const QStringList longPeriod{QStringLiteral("ZD_WATCH_PERIOD_MS=600000")};
    {
        Program program(watch, longPeriod);
        ASSERT_TRUE(program.waitForEvent([](const QJsonObject& e) { return isEvent(e, "progress"); }));
        program.signal(SIGINT);
        EXPECT_EQ(program.finish(), 0) << program.errors().toStdString();
        ASSERT_EQ(program.eventsOf("round").size(), 1u);
        EXPECT_EQ(number(program.eventsOf("round")[0], "complete"), 1);
        EXPECT_EQ(std::filesystem::file_size(saved(1)), 600000u);
        EXPECT_EQ(requestsTo(2, "play"), 0u);
    }
    // Again: only the track not reached is new; once its round is over, SIGTERM ends the wait at once.
    Program again(watch, longPeriod);
    ASSERT_TRUE(again.waitForEvent([](const QJsonObject& e) { return isEvent(e, "round"); }));
    EXPECT_EQ(number(again.eventsOf("round")[0], "new"), 1);
    EXPECT_EQ(requestsTo(1, "media"), 1u);
    again.signal(SIGTERM);
    EXPECT_EQ(again.finish(15000), 0) << again.errors().toStdString();

    // A record that cannot be read ends the watch before any page is read, however the site is.
    std::filesystem::remove(record);
    std::filesystem::create_directory(record);
    site.clearRequests();
    Program refused(watch, longPeriod);
    EXPECT_EQ(refused.finish(), 2);
    EXPECT_TRUE(refused.errors().contains(qs(record.string()))) << refused.errors().toStdString();
    EXPECT_TRUE(site.requests().empty());
}

// A category page that never answers holds the program up while it is fetched: a
// signal gives the fetch up, so the watch ends at once instead of when it times out.
TEST_F(WatchTest, ASignalEndsAWatchWhoseCategoryPageHangs) {
    auto answer = std::make_shared<std::atomic<bool>>(false);
    site.addHandler("GET", "/sort/c1/1\\.html", [answer](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 1200 && !*answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        response.set_content("", "text/html");
    });
    Program program(arguments({QStringLiteral("--watch"), QStringLiteral("1"), qs(site.address("/sort/c1/1.html"))}),
                    {QStringLiteral("ZD_WATCH_PERIOD_MS=300")});
    ASSERT_TRUE(test::waitFor([&] { return !site.requestsTo("/sort/c1/1.html").empty(); }, 60000));
    program.signal(SIGINT);
    // Well short of the minute the fetch would wait for an answer.
    EXPECT_EQ(program.finish(30000), 0) << program.errors().toStdString();
    *answer = true;
}

TEST_F(WatchTest, ARangeIsReadOnlyAsFarAsItHasANewTrackUnlessAllPagesAreAsked) {
    // Pages 2-5 list tracks the record names already; page 1 lists a new one.
    addTrack(1, 1000);
    std::ofstream list(record);
    for (int page = 1; page <= 5; ++page) {
        const int id = page * 10;
        site.addCategoryPage("/sort/c1/" + std::to_string(page) + ".html", {track(page == 1 ? 1 : id)});
        if (page > 1)
            list << site.address("/play/" + std::to_string(id) + ".html") << "\n";
    }
    list.close();
    const auto pagesRead = [&] {
        size_t pages = 0;
        for (int page = 1; page <= 5; ++page)
            pages += site.requestsTo("/sort/c1/" + std::to_string(page) + ".html").size();
        return pages;
    };
    const QString range = qs(site.address("/sort/c1/[1-5].html"));
    Program stopping(arguments({range}));
    ASSERT_EQ(stopping.finish(), 0) << stopping.errors().toStdString();
    EXPECT_EQ(pagesRead(), 2u);
    EXPECT_EQ(site.requestsTo("/sort/c1/2.html").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(saved(1)));

    site.clearRequests();
    Program all(arguments({QStringLiteral("--all-pages"), range}));
    ASSERT_EQ(all.finish(), 0) << all.errors().toStdString();
    EXPECT_EQ(pagesRead(), 5u);
}

} // namespace
} // namespace zd
