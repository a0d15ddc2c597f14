// A run judged by the next one, end to end: the built program run twice on one
// save folder against the fake site, with the site changed in between. A new
// track never takes an older one's file, the same command again finishes what
// failed even behind a page with nothing new, a page that cannot be read costs
// only its own tracks, and a folder an older version filled (or whose catalogue
// was lost or spoiled) is taken in without downloading anything again.

#include "catalogue/Catalogue.h"
#include "text/Codec.h"

#include "cli/Program.h"
#include "support/FakeSite.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd {
namespace {

namespace fs = std::filesystem;

class LibraryRunsTest : public ::testing::Test {
protected:
    // Track id's page and media; title defaults to 曲<id>.
    void addTrack(int id, int64_t bytesPerSecond = 0) {
        const std::string path = "/media/" + std::to_string(id) + ".mp4";
        test::addMedia(site, path, bytes(id), bytesPerSecond);
        test::addTrackPage(site, std::to_string(id), site.address(path), 100);
    }
    void breakMedia(int id) { site.addRaw("/media/" + std::to_string(id) + ".mp4", "gone", "text/plain", 404); }
    static std::string bytes(int id) { return test::mediaBytes(30000 + 1000 * id, static_cast<unsigned>(id)); }
    static test::Track track(int id, const std::string& title = {}) {
        return {std::to_string(id), utf8ToCp936(title.empty() ? "曲" + std::to_string(id) : title)};
    }
    fs::path file(const std::string& name) const { return saveFolder.path() / name; }
    std::string held(const std::string& name) const { return test::readWholeFile(file(name)); }
    // The file holds exactly track id's media.
    ::testing::AssertionResult holds(const std::string& name, int id) const {
        const std::string there = held(name);
        if (there == bytes(id))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " holds " << there.size() << " bytes, not track " << id << "'s";
    }

    // The command every case repeats: a batch with a record.
    QStringList command(const std::string& pages) const {
        return {QStringLiteral("--json"),
                QStringLiteral("--fast"),
                QStringLiteral("--interval"),
                QStringLiteral("8"),
                QStringLiteral("--download-archive"),
                qs(record.string()),
                QStringLiteral("-o"),
                qs(saveFolder.folderText()),
                qs(site.address(pages))};
    }
    int run(const std::string& pages, QString* errors = nullptr) {
        Program program(command(pages));
        const int status = program.finish();
        if (errors)
            *errors = program.errors();
        lastErrors = program.errors().toStdString();
        return status;
    }

    test::FakeSite site;
    test::TempFolder saveFolder;
    test::TempFolder data;
    const fs::path record = data.path() / "downloaded.txt";
    std::string lastErrors;
};

TEST_F(LibraryRunsTest, ANewTrackOfAnOlderTracksTitleIsSavedBesideIt) {
    addTrack(1);
    addTrack(2);
    site.addCategoryPage("/sort/c1/1.html", {track(1, "Mix")});
    ASSERT_EQ(run("/sort/c1/1.html"), 0) << lastErrors;
    // Later the site lists a new track of the same title above the first.
    site.addCategoryPage("/sort/c1/1.html", {track(2, "Mix"), track(1, "Mix")});
    ASSERT_EQ(run("/sort/c1/1.html"), 0) << lastErrors;
    EXPECT_TRUE(holds("Mix.mp4", 1));
    EXPECT_TRUE(holds("Mix (2).mp4", 2));
    EXPECT_EQ(site.requestsTo("/media/1.mp4").size(), 1u);
}

TEST_F(LibraryRunsTest, RunningAgainFinishesAFailedTrackBehindAPageWithNothingNew) {
    addTrack(1);
    addTrack(2);
    breakMedia(2);
    site.addCategoryPage("/sort/c1/1.html", {track(1)});
    site.addCategoryPage("/sort/c1/2.html", {track(2)});
    ASSERT_EQ(run("/sort/c1/[1-2].html"), 1) << lastErrors;
    EXPECT_FALSE(fs::exists(file("曲2.mp4")));

    test::addMedia(site, "/media/2.mp4", bytes(2));
    ASSERT_EQ(run("/sort/c1/[1-2].html"), 0) << lastErrors;
    EXPECT_TRUE(holds("曲2.mp4", 2));
    // Page 1 has nothing new: the range is read no further, and the track comes from the catalogue.
    EXPECT_EQ(site.requestsTo("/sort/c1/2.html").size(), 1u);
    EXPECT_EQ(site.requestsTo("/media/1.mp4").size(), 1u);
}

TEST_F(LibraryRunsTest, ATrackThatFailsThreeRunsInARowIsGivenUpAndSaidSo) {
    addTrack(1);
    addTrack(2);
    breakMedia(2);
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2)});
    for (int failedRun = 1; failedRun <= Catalogue::failedRunsToGiveUp; ++failedRun)
        ASSERT_EQ(run("/sort/c1/1.html"), 1) << failedRun << ": " << lastErrors;
    site.clearRequests();
    Program again(command("/sort/c1/1.html"));
    EXPECT_EQ(again.finish(), 0) << again.errors().toStdString();
    EXPECT_TRUE(site.requestsTo("/play/2.html").empty());
    EXPECT_TRUE(site.requestsTo("/media/2.mp4").empty());
    EXPECT_TRUE(again.output().contains(QStringLiteral("不再尝试"))) << again.output().toStdString();
    EXPECT_TRUE(holds("曲1.mp4", 1));
}

TEST_F(LibraryRunsTest, APageThatCannotBeReadCostsOnlyItsOwnTracks) {
    for (int id : {1, 2, 3})
        addTrack(id);
    site.addCategoryPage("/sort/c1/1.html", {track(1)});
    site.addCategoryPage("/sort/c1/3.html", {track(3)});
    const std::string cutPage = test::FakeSite::categoryPageHtml({track(2), track(4), track(5), track(6)});
    // What page 2 does, and how the run names it.
    const std::vector<std::tuple<const char*, std::function<void()>, QString>> faults = {
        {"answers 404", [&] { site.addRaw("/sort/c1/2.html", "gone", "text/html", 404); }, QStringLiteral("HTTP 404")},
        {"is cut half-way every time",
         [&] {
             site.addHandler("GET", "/sort/c1/2.html", [cutPage](const httplib::Request&, httplib::Response& response) {
                 response.set_content_provider(cutPage.size(), "text/html",
                                               [cutPage](size_t offset, size_t, httplib::DataSink& sink) {
                                                   if (offset == 0)
                                                       sink.write(cutPage.data(), cutPage.size() / 2);
                                                   return offset == 0;
                                               });
             });
         },
         QStringLiteral("cut short")},
    };
    for (const auto& [what, fault, named] : faults) {
        SCOPED_TRACE(what);
        fs::remove_all(saveFolder.path());
        fs::remove(record);
        fault();
        QString errors;
        EXPECT_EQ(run("/sort/c1/[1-3].html", &errors), 1);
        EXPECT_TRUE(holds("曲1.mp4", 1));
        EXPECT_TRUE(holds("曲3.mp4", 3));
        EXPECT_FALSE(fs::exists(file("曲2.mp4"))) << "nothing of a cut page is taken";
        EXPECT_TRUE(errors.contains(qs(site.address("/sort/c1/2.html")))) << errors.toStdString();
        EXPECT_TRUE(errors.contains(named)) << errors.toStdString();
    }
}

TEST_F(LibraryRunsTest, AFolderWithoutItsCatalogueIsTakenInWithoutDownloadingAgain) {
    // How the folder lost its catalogue (or never had one) before the second run.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> losses = {
        {"filled by an older version", [](const fs::path& catalogue) { fs::remove(catalogue); }},
        {"catalogue cut short", [](const fs::path& catalogue) { fs::resize_file(catalogue, 1000); }},
        {"catalogue overwritten",
         [](const fs::path& catalogue) { std::ofstream(catalogue, std::ios::trunc) << "scribbled over"; }},
    };
    addTrack(1);
    addTrack(2);
    for (const auto& [how, lose] : losses) {
        SCOPED_TRACE(how);
        fs::remove_all(saveFolder.path());
        fs::remove(record);
        site.addCategoryPage("/sort/c1/1.html", {track(1, "Set")});
        ASSERT_EQ(run("/sort/c1/1.html"), 0) << lastErrors;
        lose(saveFolder.path() / Catalogue::fileName);
        fs::remove(record);
        site.clearRequests();
        // The file's own track is found whole by its size; a new track of its title goes beside it.
        site.addCategoryPage("/sort/c1/1.html", {track(2, "Set"), track(1, "Set")});
        ASSERT_EQ(run("/sort/c1/1.html"), 0) << lastErrors;
        EXPECT_TRUE(holds("Set.mp4", 1));
        EXPECT_TRUE(holds("Set (2).mp4", 2));
        for (const test::RecordedRequest& request : site.requestsTo("/media/1.mp4"))
            EXPECT_EQ(request.method, "GET");
        EXPECT_LE(site.requestsTo("/media/1.mp4").size(), 1u); // the size check, whose body is not read
        // Lost once more: the numbered file is found again as its track's, nothing is saved a third time.
        lose(saveFolder.path() / Catalogue::fileName);
        fs::remove(record);
        ASSERT_EQ(run("/sort/c1/1.html"), 0) << lastErrors;
        EXPECT_EQ(test::entriesBesideCatalogue(saveFolder.path()).size(), 2u);
        EXPECT_TRUE(holds("Set (2).mp4", 2));
    }
}

TEST_F(LibraryRunsTest, ACatalogueThatCannotBeUsedNeverCostsAFile) {
    addTrack(1);
    site.addCategoryPage("/sort/c1/1.html", {track(1, "Mix")});
    fs::create_directories(saveFolder.path());
    std::ofstream(file("Mix.mp4"), std::ios::binary) << "somebody else's audio";
    // A catalogue a later version made: left as it is, and the run goes on by the folder's files.
    {
        Catalogue later;
        ASSERT_TRUE(later.open(saveFolder.folderText()));
    }
    std::string bytesOfLater = test::readWholeFile(saveFolder.path() / Catalogue::fileName);
    bytesOfLater[63] = static_cast<char>(Catalogue::schemaVersion + 1);
    std::ofstream(saveFolder.path() / Catalogue::fileName, std::ios::binary | std::ios::trunc) << bytesOfLater;
    Program program(command("/sort/c1/1.html"));
    EXPECT_EQ(program.finish(), 0) << program.errors().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("曲库索引无法打开"))) << program.output().toStdString();
    EXPECT_EQ(held("Mix.mp4"), "somebody else's audio");
    EXPECT_TRUE(holds("Mix (2).mp4", 1));
}

TEST_F(LibraryRunsTest, ATrackAnotherDownloadIsWritingIsNeverGivenUp) {
    addTrack(1);
    site.addCategoryPage("/sort/c1/1.html", {track(1)});
    fs::create_directories(saveFolder.path());
    {
        // Another program writes the track meanwhile: it holds the partial file's lock.
        const int held = ::open(file("曲1.mp4.part").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        for (int run = 1; run <= Catalogue::failedRunsToGiveUp + 1; ++run)
            EXPECT_EQ(this->run("/sort/c1/1.html"), 1) << run;
        ::close(held);
    }
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(saveFolder.folderText()));
    EXPECT_EQ(catalogue.track(site.address("/play/1.html"))->failedRuns, 0);
    catalogue.close();
    EXPECT_EQ(run("/sort/c1/1.html"), 0) << lastErrors;
    EXPECT_TRUE(holds("曲1.mp4", 1));
}

TEST_F(LibraryRunsTest, AWatchAndABatchOnOneFolderAtOnceLeaveEveryTrackOnceAndWhole) {
    // Slow enough that the two programs meet on the same tracks.
    std::vector<test::Track> listed;
    for (int id = 1; id <= 4; ++id) {
        addTrack(id, 60000);
        listed.push_back(track(id, id % 2 ? "Same" : "曲" + std::to_string(id)));
    }
    site.addCategoryPage("/sort/c1/1.html", listed);
    Program watch(command("/sort/c1/1.html") + QStringList{QStringLiteral("--watch"), QStringLiteral("1")},
                  {QStringLiteral("ZD_WATCH_PERIOD_MS=300")});
    ASSERT_TRUE(watch.waitForEvent([](const QJsonObject& e) { return str(e, "event") == "started"; }))
        << watch.errors().toStdString();
    Program batch(command("/sort/c1/1.html"));
    const int batchStatus = batch.finish();
    // The batch may find a track the watch is writing (it then fails it for a later run): the watch's
    // next round, or the batch run again, finishes it.
    size_t rounds = 0;
    ASSERT_TRUE(
        watch.waitForEvent([&](const QJsonObject& e) { return str(e, "event") == "round" && ++rounds >= 3; }, 120000));
    watch.signal(SIGINT);
    EXPECT_EQ(watch.finish(), 0);
    if (batchStatus != 0) {
        EXPECT_EQ(run("/sort/c1/1.html"), 0) << lastErrors;
    }
    // Two tracks of one title, two of their own: four files, each its track's bytes.
    std::vector<std::string> files;
    for (const fs::path& entry : test::entriesBesideCatalogue(saveFolder.path()))
        files.push_back(entry.filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Same (2).mp4", "Same.mp4", "曲2.mp4", "曲4.mp4"}));
    EXPECT_TRUE(holds("曲2.mp4", 2));
    EXPECT_TRUE(holds("曲4.mp4", 4));
    // Both programs name the list alike: the first track of the title takes its name.
    EXPECT_TRUE(holds("Same.mp4", 1));
    EXPECT_TRUE(holds("Same (2).mp4", 3));
}

} // namespace
} // namespace zd
