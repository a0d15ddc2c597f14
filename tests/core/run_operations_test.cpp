// What a user may do while a run is under way — delete rows, stop and start
// again, extract a new list, empty it, retry the failures, close and come
// back — in each way of taking rows: the interval pacing, the fast mode, and
// the fast mode with three downloads at once. Whatever is done, every file
// holds exactly the bytes of the track its name says or does not exist, no
// track is downloaded twice at once, the run ends once, and nothing looks at
// a page after it has ended. A hidden page whose renderer process is killed
// costs no track.

#include "core/BatchRun.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include "support/BatchRunProbe.h"
#include "support/FakeSite.h"
#include "support/FaultServer.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>

namespace zd {
namespace {

using test::waitFor;

enum class Mode { interval, fast, fastTwo, fastThree };

const char* modeName(Mode mode) {
    constexpr const char* names[] = {"interval", "fast", "fastTwo", "fastThree"};
    return names[static_cast<int>(mode)];
}

std::string caseName(const ::testing::TestParamInfo<Mode>& info) {
    return modeName(info.param);
}

constexpr int tracks = 4;
constexpr size_t mediaSize = 200000;
constexpr int64_t quick = 400000; // bytes per second: half a second a track
constexpr int64_t slow = 50000;   // four seconds a track

class RunOperationsTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        for (int i = 0; i < tracks; ++i)
            media.push_back(test::mediaBytes(mediaSize, 40 + i));
        list("a");
        makeRun();
    }

    // A category page /sort/<prefix>.html of tracks <prefix>0…3, each page
    // showing its link after 100 ms and each media at the quick rate, unless
    // a case serves one otherwise.
    void list(const std::string& prefix) {
        std::vector<test::Track> listed;
        for (int i = 0; i < tracks; ++i) {
            const std::string id = prefix + std::to_string(i);
            serve(id, i, 100, quick);
            listed.push_back({id, id});
        }
        site.addCategoryPage("/sort/" + prefix + ".html", listed);
    }
    void serve(const std::string& id, int track, int revealMs, int64_t bytesPerSecond) {
        test::addMedia(site, "/media/" + id + ".mp4", media[static_cast<size_t>(track)], bytesPerSecond);
        test::addTrackPage(site, id, site.address("/media/" + id + ".mp4"), revealMs);
    }

    // The track's media from a server that answers ranges, so that a partial file continues.
    void serveRanged(const std::string& id, int track, int64_t bytesPerSecond) {
        test::FaultResponse response;
        response.body = media[static_cast<size_t>(track)];
        response.headers = {{"Content-Type", "video/mp4"}};
        response.servesRanges = true;
        response.bytesPerSecond = bytesPerSecond;
        ranged.route("/media/" + id + ".mp4", response);
        test::addTrackPage(site, id, ranged.address("/media/" + id + ".mp4"), 100);
    }

    void makeRun() {
        run = std::make_unique<BatchRun>();
        RunSettings& settings = run->settings();
        settings.saveFolder = saveFolder.folderText();
        settings.fastMode = GetParam() != Mode::interval;
        settings.parallel = GetParam() == Mode::fastThree ? 3 : GetParam() == Mode::fastTwo ? 2 : 1;
        // Three times the 2 s between looks at a page in the interval pacing, so
        // that a busy machine's slow page still shows its link in time. In the
        // fast mode it only bounds the wait for a link, and no page here withholds
        // one: a long bound costs nothing, and leaves room for a renderer that a
        // loaded machine (sanitizers, every core busy) takes seconds to start again.
        settings.intervalSeconds = GetParam() == Mode::interval ? 6 : 30;
        BatchRun* r = run.get();
        QObject::connect(r, &BatchRun::runEnded, [this] { ++ended; });
        QObject::connect(r, &BatchRun::runningChanged, [this](bool running) { ++(running ? runningOn : runningOff); });
        QObject::connect(r, &BatchRun::rowFinished, [this, r](qint64 id, bool) {
            ++finished[cp936ToUtf8(r->tracks().cellText(r->tracks().rowOfId(id), TrackTable::nameColumn))];
        });
        QObject::connect(r, &BatchRun::message, [this](const Text& text) { messages.push_back(cp936ToUtf8(text)); });
        test::BatchRunProbe::warmUp(*run);
    }

    void extract(const std::string& prefix = "a") {
        run->extract(site.address("/sort/" + prefix + ".html"));
        ASSERT_EQ(run->tracks().rowCount(), tracks);
    }

    int rowOf(const std::string& name) const {
        for (int row = 0; row < run->tracks().rowCount(); ++row)
            if (cp936ToUtf8(run->tracks().cellText(row, TrackTable::nameColumn)) == name)
                return row;
        return -1;
    }
    std::optional<RowState> stateOf(const std::string& name) const { return run->tracks().state(rowOf(name)); }
    size_t mediaRequests(const std::string& id) const { return site.requestsTo("/media/" + id + ".mp4").size(); }
    bool waitEnded(int runs = 1) {
        return waitFor([&] { return ended >= runs; }, 120000);
    }

    // What holds after any of the cases.
    void expectSound(bool resumed = false) {
        for (const std::filesystem::path& entry : test::entriesBesideCatalogue(saveFolder.path())) {
            const std::string file = entry.filename().string();
            const std::string id = file.substr(0, file.find('.'));
            ASSERT_EQ(id.size(), 2u) << file;
            const std::string& body = media[static_cast<size_t>(id[1] - '0')];
            const std::string bytes = test::readWholeFile(entry);
            if (entry.extension() == ".mp4")
                EXPECT_TRUE(bytes == body) << file << " holds other bytes than its track's (" << bytes.size() << ")";
            else
                EXPECT_TRUE(body.compare(0, bytes.size(), bytes) == 0)
                    << file << " is no beginning of its track (" << bytes.size() << " bytes)";
        }
        for (const auto& [name, count] : finished)
            EXPECT_EQ(count, 1) << name << " finished more than once";
        if (!resumed) {
            for (const char prefix : {'a', 'b'})
                for (int i = 0; i < tracks; ++i)
                    EXPECT_LE(mediaRequests(prefix + std::to_string(i)), 1u) << prefix << i << " fetched twice";
        }
        EXPECT_EQ(ended, 1) << "the run ends once";
        EXPECT_LE(runningOff, 1);
        // Nothing looks at a page once the run has ended.
        EXPECT_FALSE(run->runInProgress());
        EXPECT_FALSE(test::BatchRunProbe::readsPages(*run));
        const size_t pages = site.requests().size();
        QTest::qWait(1500);
        EXPECT_EQ(site.requests().size(), pages) << "a page was asked for after the run ended";
    }

    void expectAllComplete() {
        for (int row = 0; row < run->tracks().rowCount(); ++row)
            EXPECT_EQ(run->tracks().state(row), RowState::complete) << row;
    }

    test::FakeSite site;
    test::FaultServer ranged;
    test::TempFolder saveFolder;
    std::vector<std::string> media;
    std::unique_ptr<BatchRun> run;
    int ended = 0, runningOn = 0, runningOff = 0;
    std::map<std::string, int> finished;
    std::vector<std::string> messages;
};

TEST_P(RunOperationsTest, DeletingTheRowWhosePageIsLoading) {
    serve("a1", 1, 3000, quick); // its page takes its time
    extract();
    run->start();
    ASSERT_TRUE(waitFor([&] { return site.requestsTo("/play/a1.html").size() == 1; }, 60000));
    run->deleteRow(rowOf("a1"));
    ASSERT_TRUE(waitEnded());
    expectSound();
    expectAllComplete();
    EXPECT_EQ(mediaRequests("a1"), 0u) << "the deleted track was downloaded";
    EXPECT_FALSE(std::filesystem::exists(saveFolder.path() / "a1.mp4"));
}

TEST_P(RunOperationsTest, DeletingARowAboveTheOneWhosePageIsLoading) {
    serve("a2", 2, 1500, quick); // shown before the interval pacing's second look at it
    extract();
    run->start();
    ASSERT_TRUE(waitFor(
        [&] { return site.requestsTo("/play/a2.html").size() == 1 && stateOf("a0") == RowState::complete; }, 60000));
    run->deleteRow(rowOf("a0"));
    ASSERT_TRUE(waitEnded());
    expectSound();
    expectAllComplete();
    for (const char* id : {"a0", "a1", "a2", "a3"})
        EXPECT_TRUE(std::filesystem::exists(saveFolder.path() / (std::string(id) + ".mp4"))) << id;
}

TEST_P(RunOperationsTest, DeletingTheRowThatIsDownloading) {
    serve("a1", 1, 100, slow);
    extract();
    run->start();
    ASSERT_TRUE(waitFor([&] { return stateOf("a1") == RowState::downloading; }, 60000));
    run->deleteRow(rowOf("a1"));
    ASSERT_TRUE(waitEnded());
    expectSound();
    expectAllComplete();
    EXPECT_EQ(run->tracks().rowCount(), tracks - 1);
}

TEST_P(RunOperationsTest, StoppingAndStartingWhileTheFirstRowDownloads) {
    serve("a0", 0, 100, slow);
    extract();
    run->start();
    ASSERT_TRUE(waitFor([&] { return stateOf("a0") == RowState::downloading; }, 60000));
    run->stop();
    run->start(); // the same run goes on: the download under way is its first row's
    ASSERT_TRUE(waitEnded());
    expectSound();
    expectAllComplete();
    EXPECT_EQ(mediaRequests("a0"), 1u);
    EXPECT_EQ(runningOn, 2);
}

TEST_P(RunOperationsTest, StoppingWithinTheFirstSecond) {
    extract();
    run->start();
    run->stop();
    ASSERT_TRUE(waitEnded());
    QTest::qWait(2500); // past the first row's pause: nothing starts
    for (int i = 0; i < tracks; ++i)
        EXPECT_EQ(mediaRequests("a" + std::to_string(i)), 0u) << i;
    expectSound();
    EXPECT_EQ(messages.back(), "等待下载完当前舞曲后就会停止下载了.");
}

TEST_P(RunOperationsTest, ExtractingOrEmptyingTheListDuringARun) {
    list("b");
    for (const bool extractAnew : {true, false}) {
        SCOPED_TRACE(extractAnew ? "提取数据" : "删除全部");
        makeRun();
        ended = runningOn = runningOff = 0;
        finished.clear();
        std::filesystem::remove_all(saveFolder.path());
        site.clearRequests();
        // a1 downloads while rows are still to be taken: with three slots, the two beside it are busy too.
        serve("a1", 1, 100, slow);
        if (GetParam() == Mode::fastThree) {
            serve("a0", 0, 100, slow);
            serve("a2", 2, 100, slow);
        }
        extract();
        run->start();
        ASSERT_TRUE(waitFor([&] { return stateOf("a1") == RowState::downloading; }, 60000));
        messages.clear();
        if (extractAnew)
            extract("b");
        else
            run->deleteAllRows();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), "等待下载完当前舞曲后就会停止下载了.") << "the run is stopped, and says so";
        ASSERT_TRUE(waitEnded());
        expectSound();
        for (int row = 0; row < run->tracks().rowCount(); ++row)
            EXPECT_EQ(run->tracks().state(row), RowState::waiting);
        for (int i = 0; i < tracks; ++i)
            EXPECT_EQ(mediaRequests("b" + std::to_string(i)), 0u) << "the new list started by itself";
    }
}

TEST_P(RunOperationsTest, RetryingTheFailuresInTheRunsTail) {
    // a0 fails (its media is missing, also under a fresh link); a3 is still downloading when the run has taken every
    // row.
    test::addTrackPage(site, "a0", site.address("/media/missing.mp4"), 100);
    serve("a3", 3, 100, slow);
    extract();
    run->start();
    ASSERT_TRUE(
        waitFor([&] { return stateOf("a0") == RowState::failed && stateOf("a3") == RowState::downloading; }, 120000));
    ASSERT_TRUE(waitFor([&] { return !test::BatchRunProbe::readsPages(*run); }, 60000));
    run->retryFailedRows();
    EXPECT_EQ(stateOf("a0"), RowState::waiting);
    ASSERT_TRUE(waitEnded());
    serve("a0", 0, 100, quick); // the media is back
    run->stop();                // the button comes back after a run that ended by itself
    finished.clear();
    run->start();
    ASSERT_TRUE(waitEnded(2));
    ended = 1;
    expectSound();
    expectAllComplete();
}

TEST_P(RunOperationsTest, ClosingAndRestoringWithDownloadsRunning) {
    for (int i = 0; i < tracks; ++i)
        serveRanged("a" + std::to_string(i), i, slow);
    extract();
    run->start();
    const int downloading = GetParam() == Mode::fastThree ? 3 : 1;
    ASSERT_TRUE(waitFor(
        [&] {
            int rows = 0;
            for (int row = 0; row < tracks; ++row)
                rows += run->tracks().record(row)->received > 0 ? 1 : 0;
            return rows >= downloading;
        },
        60000));
    // What the kept list holds at that moment, then the program goes.
    std::vector<TrackRecord> kept;
    for (const SharedRecord& record : run->tracks().records())
        kept.push_back(*record);
    const int32_t currentRow = run->currentRow();
    run.reset();

    for (int i = 0; i < tracks; ++i)
        serveRanged("a" + std::to_string(i), i, quick);
    makeRun();
    ended = runningOn = runningOff = 0;
    finished.clear();
    run->restoreRows(kept, currentRow);
    run->start();
    ASSERT_TRUE(waitEnded());
    expectSound(true);
    expectAllComplete();
    // What had arrived was continued, not fetched again.
    for (const test::FaultRequest& request : ranged.requests())
        if (request.head.find("Range: bytes=0-") == std::string::npos)
            return;
    ADD_FAILURE() << "no partial file was continued";
}

// The renderer process behind a hidden page is killed, as the system does when memory runs short.
using RendererDeathTest = RunOperationsTest;

void killRenderer(QWebEnginePage& page) {
    QSignalSpy died(&page, &QWebEnginePage::renderProcessTerminated);
    const qint64 pid = page.renderProcessPid();
    ASSERT_GT(pid, 0) << "the page has no renderer";
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return died.count() > 0; }));
}

TEST_P(RendererDeathTest, ARendererKilledWhileATrackPageLoadsCostsNoTrack) {
    const auto release = test::addHeldTrackPage(site, "a1", site.address("/media/a1.mp4"));
    extract();
    // Killed while it reads nothing: the next read opens its page as ever.
    ASSERT_NO_FATAL_FAILURE(killRenderer(*test::BatchRunProbe::page(*run)));
    run->start();
    ASSERT_TRUE(waitFor([&] { return !site.requestsTo("/loading/a1").empty(); }, 60000));
    const QUrl a1Page(QString::fromStdString(site.address("/play/a1.html")));
    QWebEnginePage* loading = nullptr;
    for (QWebEnginePage* page : run->findChildren<QWebEnginePage*>())
        if (page->requestedUrl() == a1Page)
            loading = page;
    ASSERT_NE(loading, nullptr);
    ASSERT_NO_FATAL_FAILURE(killRenderer(*loading));
    *release = true;
    ASSERT_TRUE(waitEnded());
    expectSound();
    expectAllComplete();
    EXPECT_EQ(site.requestsTo("/play/a1.html").size(), 2u) << "a1's page is read again, once";
}

INSTANTIATE_TEST_SUITE_P(IntervalAndFastWithTwo, RendererDeathTest, ::testing::Values(Mode::interval, Mode::fastTwo),
                         caseName);

INSTANTIATE_TEST_SUITE_P(EveryPacing, RunOperationsTest, ::testing::Values(Mode::interval, Mode::fast, Mode::fastThree),
                         caseName);

} // namespace
} // namespace zd
