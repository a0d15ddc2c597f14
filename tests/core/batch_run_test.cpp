// The run core on its own, with no window: extraction over several category
// pages, and a whole batch driven through its operations and followed by its
// signals, as the command line drives it.

#include "core/BatchRun.h"
#include "core/listing/CategoryExtractor.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include "support/BatchRunProbe.h"
#include "support/FakeSite.h"
#include "support/FaultServer.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace zd {
namespace {

using test::waitFor;

// Fixture shared by the BatchRun tests below: one run saving into a fresh temporary folder with a
// 3-second interval, plus a fake site to extract from. Every message the run emits is collected,
// converted to UTF-8, in the order it was emitted.
class BatchRunTest : public ::testing::Test {
protected:
    // Runs before each test body, so the settings and the message collector are in place before
    // any test extracts or starts. FastModeTest calls it first and then changes more settings.
    void SetUp() override {
        run.settings().saveFolder = saveFolder.folderText();
        run.settings().intervalSeconds = 3;
        // Messages are appended and never trimmed here. A test that counts messages, or checks the
        // first or last one, clears the vector before the step it checks.
        QObject::connect(&run, &BatchRun::message, [this](const Text& text) { messages.push_back(cp936ToUtf8(text)); });
        test::BatchRunProbe::warmUp(run);
    }

    // Table cells hold CP936 text. Converting them to UTF-8 lets expectations be written as plain
    // UTF-8 literals such as "一" or "等待下载".
    std::string cell(int row, int column) const { return cp936ToUtf8(run.tracks().cellText(row, column)); }

    test::FakeSite site;
    test::TempFolder saveFolder;
    // Declared after the site and the folder, so the run is destroyed before either of them.
    BatchRun run;
    std::vector<std::string> messages;
};

// The range [1-3] expands to three addresses. Track 2 is listed on both page 1 and page 2, so page
// 2 adds only one new row and the table ends with three rows: 一, 二 and 三.
TEST_F(BatchRunTest, ARangeOfPagesBecomesOneListWithoutRepeatedTracks) {
    site.addCategoryPage("/sort/c1/1.html", {{"1", utf8ToCp936("一")}, {"2", utf8ToCp936("二")}});
    // Page 2 has no title: its tracks' album is its address.
    std::string untitled = test::FakeSite::categoryPageHtml({{"2", utf8ToCp936("二")}, {"3", utf8ToCp936("三")}});
    // "<title>" is exactly 7 characters, so only the opening tag is renamed. The page is left
    // without a title element while its tracks still parse.
    untitled.replace(untitled.find("<title>"), 7, "<meta>");
    site.addRaw("/sort/c1/2.html", untitled, "text/html; charset=gb2312");
    // Page 3 is missing: it adds nothing, and says it could not be fetched.
    const auto pages = run.extract(site.address("/sort/c1/[1-3].html")).pages;

    // There is one result for each expanded address, including the page that could not be fetched.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[0].fetched());
    EXPECT_EQ(pages[0].rows, 2);
    // Page 2 lists two tracks but reports 1 row, because track 2 was already taken from page 1.
    EXPECT_EQ(pages[1].rows, 1);
    EXPECT_FALSE(pages[2].fetched());
    // Page 3 was never registered on the fake site, which answers it with 404.
    EXPECT_EQ(pages[2].httpStatus, 404);
    EXPECT_EQ(pages[2].address, site.address("/sort/c1/3.html"));
    // Rows are numbered in the order their tracks were first seen across the pages, starting at 1.
    ASSERT_EQ(run.tracks().rowCount(), 3);
    const char* names[] = {"一", "二", "三"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(row, TrackTable::numberColumn), std::to_string(row + 1));
        EXPECT_EQ(cell(row, TrackTable::nameColumn), names[row]);
        EXPECT_EQ(run.tracks().state(row), RowState::waiting);
        EXPECT_EQ(run.tracks().record(row)->siteRoot, site.root());
        // The album comes from the page's title when it has one. The untitled page 2 gives its own
        // address instead.
        EXPECT_EQ(run.tracks().record(row)->album,
                  row < 2 ? utf8ToCp936("慢摇舞曲 - 苇歌音乐网") : site.address("/sort/c1/2.html"));
    }
    EXPECT_EQ(cell(2, TrackTable::linkColumn), site.address("/play/3.html"));
    // The page that could not be read comes with its cause, which the faces put in words.
    const std::vector<PageResult::Cause> causes{PageResult::Cause::none, PageResult::Cause::none,
                                                PageResult::Cause::httpStatus};
    for (size_t page = 0; page < causes.size(); ++page)
        EXPECT_EQ(pages[page].cause(), causes[page]) << page;
    EXPECT_TRUE(messages.empty());

    // A malformed address is refused before anything is emptied.
    messages.clear();
    // A descending range counts as malformed. The three rows from the extraction above must
    // survive, because the refusal comes before the table is emptied.
    const ExtractResult refused = run.extract("http://h/sort/[3-1].html");
    EXPECT_EQ(run.tracks().rowCount(), 3);
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 checks that the message starts with the given prefix.
    EXPECT_EQ(messages[0].rfind("分类页面地址有误：", 0), 0u) << messages[0];
    EXPECT_EQ(refused.start.kind, StartResult::Kind::refused);
    EXPECT_EQ(refused.start.reason, StartResult::Refusal::address);
    EXPECT_EQ(cp936ToUtf8(refused.start.words), messages[0]);
    EXPECT_TRUE(refused.pages.empty());
}

// Compares a synchronous extraction with a background one over the same two pages, row by row, to
// check that inserting rows in steps loses, repeats or reorders nothing.
TEST_F(BatchRunTest, AnExtractionInTheBackgroundListsTheSameRowsAsOneInTheForeground) {
    // Long enough to go into the list over several turns of the event loop.
    std::vector<test::Track> first, second;
    // Page 1 gets tracks 1 to 6000 and page 2 gets tracks 6001 to 9000.
    for (int i = 1; i <= 9000; ++i)
        (i <= 6000 ? first : second).push_back({std::to_string(i), "t" + std::to_string(i)});
    // Page 2 then lists 3010 tracks, and its first 10 repeat page 1. De-duplication must bring the
    // total back to 9000.
    second.insert(second.begin(), first.begin(), first.begin() + 10); // listed on the first page already
    site.addCategoryPage("/sort/big/1.html", first);
    site.addCategoryPage("/sort/big/2.html", second);
    const std::string address = site.address("/sort/big/[1-2].html");
    // The foreground result and its rows are the reference the background run must match.
    const auto foreground = run.extract(address).pages;
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < run.tracks().rowCount(); ++row)
        rows.push_back({cell(row, TrackTable::numberColumn), cell(row, TrackTable::nameColumn),
                        cell(row, TrackTable::linkColumn)});
    ASSERT_EQ(rows.size(), 9000u);

    QSignalSpy extracted(&run, &BatchRun::extracted);
    // A second background extraction started while the first is running is refused as busy, not
    // queued.
    ASSERT_EQ(run.extractInBackground(address).kind, StartResult::Kind::started);
    EXPECT_EQ(run.extractInBackground(address).reason, StartResult::Refusal::busy);
    // The table is already empty straight after the start, before any background rows arrive.
    EXPECT_EQ(run.tracks().rowCount(), 0);
    ASSERT_TRUE(waitFor([&] { return !run.extracting(); }, 60000));
    ASSERT_EQ(extracted.count(), 1);
    // The extracted signal's first argument carries the per-page results.
    const auto background = extracted[0][0].value<std::vector<BatchRun::PageResult>>();
    ASSERT_EQ(background.size(), foreground.size());
    for (size_t page = 0; page < background.size(); ++page)
        EXPECT_EQ(background[page].rows, foreground[page].rows);
    ASSERT_EQ(run.tracks().rowCount(), 9000);
    // ASSERT stops at the first differing row, so a mismatch reports one row and not thousands.
    for (int row = 0; row < 9000; ++row)
        ASSERT_EQ((std::vector<std::string>{cell(row, TrackTable::numberColumn), cell(row, TrackTable::nameColumn),
                                            cell(row, TrackTable::linkColumn)}),
                  rows[static_cast<size_t>(row)])
            << row;
}

// Track 1's page points at media the site does not serve, so its row fails. Track 2 serves 300000
// bytes and completes.
TEST_F(BatchRunTest, ABatchRunsToItsEndThroughTheOperationsAndSignals) {
    // The failing row comes first: it is over long before the tick passes it,
    // and the good row then has a whole interval to start.
    test::addTrackPage(site, "1", site.address("/media/missing.mp4"), 100);
    test::addMedia(site, "/media/2.mp4", test::mediaBytes(300000, 1));
    test::addTrackPage(site, "2", site.address("/media/2.mp4"), 100);
    site.addCategoryPage("/sort/c1/1.html", {{"1", utf8ToCp936("坏")}, {"2", utf8ToCp936("好")}});
    // At 6 seconds, the failing first row is over well before the tick reaches the second row, as
    // the comment above says.
    run.settings().intervalSeconds = 6;
    run.extract(site.address("/sort/c1/1.html"));
    ASSERT_EQ(run.tracks().rowCount(), 2);

    std::vector<std::string> started;
    std::map<qint64, bool> finished;
    bool ended = false, running = false;
    RunSummary summary;
    int progressReports = 0;
    // Every collector is connected before start(), so no signal from the run can be missed.
    QObject::connect(&run, &BatchRun::rowStarted,
                     [&](qint64, const Text& name) { started.push_back(cp936ToUtf8(name)); });
    QObject::connect(&run, &BatchRun::progressed, [&](qint64, const ProgressView&) { ++progressReports; });
    QObject::connect(&run, &BatchRun::rowFinished, [&](qint64 id, bool ok) { finished[id] = ok; });
    QObject::connect(&run, &BatchRun::runEnded, [&](const RunSummary& said) {
        ended = true;
        summary = said;
    });
    QObject::connect(&run, &BatchRun::runningChanged, [&](bool now) { running = now; });

    // start() reports its result at once, and runningChanged has already fired by the time it
    // returns.
    EXPECT_EQ(run.start().kind, StartResult::Kind::started);
    EXPECT_TRUE(running);
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), "正在加载下载器并缓冲任务,间隔:6秒,开始下载！");
    // Both conditions are needed: runEnded and two rowFinished signals.
    ASSERT_TRUE(waitFor([&] { return ended && finished.size() == 2; }, 120000));

    EXPECT_EQ(started, (std::vector<std::string>{"坏", "好"}));
    // finished is keyed by row id, so rowId maps each table position back to its outcome.
    EXPECT_FALSE(finished[run.tracks().rowId(0)]);
    EXPECT_TRUE(finished[run.tracks().rowId(1)]);
    EXPECT_GE(progressReports, 1);
    EXPECT_EQ(run.tracks().state(0), RowState::failed);
    EXPECT_EQ(run.tracks().state(1), RowState::complete);
    EXPECT_EQ(run.tracks().record(1)->received, 300000);
    EXPECT_EQ(std::filesystem::file_size(saveFolder.path() / "好.mp4"), 300000u);
    // The failed row leaves no file behind in the save folder.
    EXPECT_FALSE(std::filesystem::exists(saveFolder.path() / "坏.mp4"));
    EXPECT_FALSE(run.runInProgress());
    // The summary names the row left without its file, as a face tells it.
    EXPECT_EQ(summary.complete, 1);
    EXPECT_EQ(summary.failed, 1);
    // Only the failed row is unfinished. The completed row is counted but not listed.
    ASSERT_EQ(summary.unfinished.size(), 1u);
    EXPECT_EQ(summary.unfinished[0].id, run.tracks().rowId(0));
    EXPECT_EQ(cp936ToUtf8(summary.unfinished[0].name), "坏");
    EXPECT_EQ(summary.unfinished[0].state, RowState::failed);
    EXPECT_TRUE(summary.skippedRows.empty());
}

// The save folder is read when the run starts. Changing the setting while a download is running
// must not redirect the rows still to come.
TEST_F(BatchRunTest, ARunKeepsTheSaveFolderItStartedWith) {
    for (const char* id : {"1", "2"}) {
        // Each track is 200000 bytes served at 400000 bytes a second, so a download lasts about
        // half a second and progress signals arrive while it runs.
        test::addMedia(site, std::string("/media/") + id + ".mp4", test::mediaBytes(200000, 1), 400000);
        test::addTrackPage(site, id, site.address(std::string("/media/") + id + ".mp4"), 100);
    }
    site.addCategoryPage("/sort/c1/1.html", {{"1", "a"}, {"2", "b"}});
    run.settings().fastMode = true;
    run.extract(site.address("/sort/c1/1.html"));
    bool ended = false;
    QObject::connect(&run, &BatchRun::runEnded, [&](const RunSummary&) { ended = true; });
    bool moved = false;
    test::TempFolder typedMeanwhile;
    // The folder is typed anew while the first track downloads: it is the next run's.
    QObject::connect(&run, &BatchRun::progressed, [&](qint64, const ProgressView&) {
        // std::exchange sets moved to true and returns the old value, so the folder setting is
        // changed exactly once, on the first progress report.
        if (!std::exchange(moved, true))
            run.settings().saveFolder = typedMeanwhile.folderText();
    });
    ASSERT_EQ(run.start().kind, StartResult::Kind::started);
    ASSERT_TRUE(waitFor([&] { return ended; }, 120000));
    EXPECT_TRUE(moved);
    EXPECT_TRUE(std::filesystem::exists(saveFolder.path() / "a.mp4"));
    EXPECT_TRUE(std::filesystem::exists(saveFolder.path() / "b.mp4"));
    // The folder typed in mid-run receives nothing beside its catalogue.
    EXPECT_TRUE(test::entriesBesideCatalogue(typedMeanwhile.path()).empty());
    // A finished row's file is where its run put it.
    EXPECT_EQ(run.fileOf(*run.tracks().record(1)), saveFolder.path() / "b.mp4");
}

// Covers operations that refuse or do nothing. Each refusal reports its reason and its words, and
// emits exactly one message with the same words.
TEST_F(BatchRunTest, OperationsAnswerWhatTheyDidAndRefusalsCarryTheWordsSaid) {
    site.addCategoryPage("/sort/c1/1.html", {{"1", "a"}, {"2", "b"}});
    ASSERT_EQ(run.extract(site.address("/sort/c1/1.html")).start.kind, StartResult::Kind::started);
    // With no run under way, stop() returns false and no runEnded follows.
    EXPECT_FALSE(run.stop()) << "no run was under way: no runEnded follows";
    // Handing off links is refused with noDaemon in this test.
    EXPECT_EQ(run.handOffLinks().reason, StartResult::Refusal::noDaemon);
    std::vector<RunSummary> summaries;
    QObject::connect(&run, &BatchRun::runEnded, [&](const RunSummary& said) { summaries.push_back(said); });

    const std::filesystem::path record = saveFolder.path() / "downloaded.txt";
    // Table of start() refusals. An interval of 0 fails the settings check. A record path that is
    // a directory (the save folder itself) cannot be read as a record.
    const struct {
        int32_t interval;
        std::filesystem::path record;
        StartResult::Refusal reason;
        const char* said;
    } refusals[] = {
        {0, {}, StartResult::Refusal::settings, "下载间隔须为"},
        {3, saveFolder.path(), StartResult::Refusal::record, "下载记录无法读取"},
    };
    // The settings are reset for each case, so the second case runs with a valid interval and
    // fails only on its record.
    for (const auto& c : refusals) {
        run.settings().intervalSeconds = c.interval;
        run.settings().downloadRecord = c.record;
        messages.clear();
        const StartResult answer = run.start();
        EXPECT_EQ(answer.kind, StartResult::Kind::refused) << c.said;
        EXPECT_EQ(answer.reason, c.reason) << c.said;
        ASSERT_EQ(messages.size(), 1u) << c.said;
        EXPECT_EQ(cp936ToUtf8(answer.words), messages[0]);
        EXPECT_EQ(messages[0].rfind(c.said, 0), 0u) << messages[0];
        EXPECT_FALSE(run.runInProgress());
    }
    // A refused start never ends a run, so no summary is emitted.
    EXPECT_TRUE(summaries.empty());

    // Every row in the record: the run is over at once, and says which rows it skipped.
    std::ofstream(record) << site.address("/play/1.html") << "\n" << site.address("/play/2.html") << "\n";
    run.settings().downloadRecord = record;
    EXPECT_EQ(run.start().kind, StartResult::Kind::nothingToDo);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].skipped, 2);
    EXPECT_EQ(summaries[0].skippedRows, (std::vector<int64_t>{run.tracks().rowId(0), run.tracks().rowId(1)}));
    EXPECT_TRUE(summaries[0].unfinished.empty());
    EXPECT_TRUE(run.rowSkipped(run.tracks().rowId(1)));
    // A skipped row's track page is never requested.
    EXPECT_TRUE(site.requestsTo("/play/1.html").empty());
}

// Each case checks the fault kind and the address blamed. Addresses are counted only when the list
// is ok.
TEST(CategoryAddresses, RangesAreExpandedAndTheFirstAddressAtFaultIsNamed) {
    const struct {
        std::vector<std::string> given;
        AddressList::Fault fault;
        std::string faulty;
        size_t addresses;
    } cases[] = {
        {{"http://h/a.html", "http://h/b/[1-3].html"}, AddressList::Fault::none, "", 4},
        {{"http://h/a.html", "http://h/[3-1].html", "/x.html"},
         AddressList::Fault::malformed,
         "http://h/[3-1].html",
         1},
        {{"http://h/a.html", "/b/[1-2].html"}, AddressList::Fault::noHost, "/b/1.html", 1},
    };
    for (const auto& c : cases) {
        const AddressList list = CategoryExtractor::addressesOf(c.given);
        EXPECT_EQ(list.fault, c.fault) << c.faulty;
        EXPECT_EQ(list.faultyAddress, c.faulty);
        EXPECT_EQ(list.ok(), c.fault == AddressList::Fault::none);
        // Error text is filled only for a malformed address. Both ok and noHost leave it empty.
        EXPECT_EQ(list.error.empty(), c.fault != AddressList::Fault::malformed) << list.error;
        if (list.ok()) {
            EXPECT_EQ(list.addresses.size(), c.addresses);
        }
    }
}

// Table of page outcomes. A refusal decides the outcome even with status 200 and tracks found. A
// status of 0 or 404 is unreadable. Status 200 gives noTracks with 0 found, or read with 2 found.
TEST(PageOutcome, APageIsRefusedUnreadableEmptyOrRead) {
    using Outcome = PageResult::Outcome;
    const struct {
        Text refusal;
        int32_t httpStatus;
        int found;
        Outcome outcome;
    } cases[] = {
        {"too large", 200, 3, Outcome::refused}, {"", 0, 0, Outcome::unreadable}, {"", 404, 0, Outcome::unreadable},
        {"", 200, 0, Outcome::noTracks},         {"", 200, 2, Outcome::read},
    };
    for (const auto& c : cases) {
        PageResult page;
        page.refusal = c.refusal;
        page.httpStatus = c.httpStatus;
        page.found = c.found;
        EXPECT_EQ(page.outcome(), c.outcome) << c.refusal << " " << c.httpStatus << " " << c.found;
    }
}

// The media server refuses the first link with 403. The run must reopen the track page, take the
// second link and complete, without the row ever leaving the downloading state.
TEST_F(BatchRunTest, ALinkThatStopsWorkingIsReadAgainFromTheTracksPage) {
    // Each opening of the track page hands out a new link; the first one is refused.
    const std::string body = test::mediaBytes(200000, 5);
    // The counter is shared with the handler, which may run on the server's own thread while the
    // test reads it, hence the atomic.
    auto openings = std::make_shared<std::atomic<int>>(0);
    site.addHandler("*", "/play/1\\.html", [this, openings](const httplib::Request&, httplib::Response& response) {
        // Every request for the page gets a new token in its media link: 1, then 2, and so on.
        const int opening = ++*openings;
        response.set_content(test::trackPageHtml(site.address("/media/1.mp4?token=" + std::to_string(opening)), 100),
                             "text/html; charset=gb2312");
    });
    site.addHandler("GET", "/media/1\\.mp4", [body](const httplib::Request& request, httplib::Response& response) {
        // Only token 1 is refused, so exactly one fresh link is needed.
        if (request.get_param_value("token") == "1") {
            response.status = 403;
            response.set_content("<html>expired</html>", "text/html");
            return;
        }
        response.set_content(body, "video/mp4");
    });
    site.addCategoryPage("/sort/c1/1.html", {{"1", utf8ToCp936("换链")}});
    run.settings().intervalSeconds = 6;
    run.extract(site.address("/sort/c1/1.html"));

    std::vector<std::pair<RowNote::Kind, std::string>> notes;
    std::vector<std::optional<RowState>> statesAtNotes;
    std::map<qint64, bool> finished;
    // The row's state is captured at the moment of each note, to show the row was never handed
    // back to the scheduler.
    QObject::connect(&run, &BatchRun::rowNoted, [&](qint64, const RowNote& note) {
        notes.emplace_back(note.kind, cp936ToUtf8(note.text));
        statesAtNotes.push_back(run.tracks().state(0));
    });
    QObject::connect(&run, &BatchRun::rowFinished, [&](qint64 id, bool ok) { finished[id] = ok; });
    run.start();
    ASSERT_TRUE(waitFor([&] { return !finished.empty(); }, 120000));

    EXPECT_TRUE(finished.begin()->second);
    EXPECT_EQ(run.tracks().state(0), RowState::complete);
    EXPECT_EQ(test::readWholeFile(saveFolder.path() / "换链.mp4"), body);
    // Two openings: the first read of the page, and the one that fetched the fresh link.
    EXPECT_EQ(openings->load(), 2) << "the page was opened again for a fresh link";
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, RowNote::Kind::freshLink);
    // The fresh-link note starts with the HTTP status the media server returned.
    EXPECT_EQ(notes[0].second.rfind("服务器返回 HTTP 403", 0), 0u) << notes[0].second;
    EXPECT_EQ(statesAtNotes[0], RowState::downloading) << "the scheduler waits for a row between its links";
}

// Rows restored as failed, complete and failed. A retry must queue exactly rows 1 and 3 and never
// touch the completed row or its page.
TEST_F(BatchRunTest, RetryingTheFailuresTakesExactlyTheFailedRows) {
    for (int i = 1; i <= 3; ++i) {
        test::addMedia(site, "/media/" + std::to_string(i) + ".mp4", test::mediaBytes(50000, i));
        test::addTrackPage(site, std::to_string(i), site.address("/media/" + std::to_string(i) + ".mp4"), 100);
    }
    std::vector<TrackRecord> rows;
    const RowState states[] = {RowState::failed, RowState::complete, RowState::failed};
    for (int i = 1; i <= 3; ++i) {
        TrackRecord record;
        record.number = numberToText(i);
        record.name = numberToText(i);
        record.link = site.address("/play/" + std::to_string(i) + ".html");
        record.state = states[i - 1];
        record.siteRoot = site.root();
        rows.push_back(record);
    }
    run.restoreRows(rows, 3); // the earlier run had ended
    run.settings().intervalSeconds = 6;

    // Called before any run: the failed rows go back to waiting and the scheduler's position
    // returns to row 0.
    run.retryFailedRows();
    EXPECT_EQ(cell(0, TrackTable::stateColumn), "等待下载");
    EXPECT_EQ(cell(1, TrackTable::stateColumn), "下载完成");
    EXPECT_EQ(cell(2, TrackTable::stateColumn), "等待下载");
    EXPECT_EQ(run.currentRow(), 0);

    std::vector<std::string> started;
    bool ended = false;
    QObject::connect(&run, &BatchRun::rowStarted,
                     [&](qint64, const Text& name) { started.push_back(cp936ToUtf8(name)); });
    QObject::connect(&run, &BatchRun::runEnded, [&] { ended = true; });
    run.start();
    messages.clear();
    // With the run taking rows, the retry is refused and explains itself in exactly one message.
    run.retryFailedRows(); // refused while the run takes rows
    EXPECT_EQ(messages.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return ended && run.tracks().state(2) == RowState::complete; }, 120000));
    // Only the two retried rows start, in table order.
    EXPECT_EQ(started, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(run.tracks().state(0), RowState::complete);
    // The completed row's track page is never requested.
    EXPECT_TRUE(site.requestsTo("/play/2.html").empty());
}

// Two copies of the program on one folder and one list, as overlapping cron runs
// make them, one download at a time and two: every file is exact or absent, a
// row the other run is writing fails with a plain reason instead of sharing the
// file, and a third run completes every row.
TEST_F(BatchRunTest, TwoRunsOnOneFolderNeverShareAFile) {
    // A second, independent run on the same site, warmed up like the fixture's run.
    BatchRun other;
    test::BatchRunProbe::warmUp(other);
    std::vector<test::Track> listed;
    std::vector<std::string> media;
    for (int i = 1; i <= 3; ++i) {
        const std::string path = "/media/" + std::to_string(i) + ".mp4";
        media.push_back(test::mediaBytes(300000, i));
        test::addMedia(site, path, media.back(), 300000);
        test::addTrackPage(site, std::to_string(i), site.address(path), 100);
        listed.push_back({std::to_string(i), numberToText(i)});
    }
    site.addCategoryPage("/sort/c1/1.html", listed);
    // Exact, or absent when absentIsExact; megabytes of bytes are no use in a failure's message.
    const auto exact = [&media](const test::TempFolder& folder, int i, bool absentIsExact) {
        const std::filesystem::path file = folder.path() / (std::to_string(i) + ".mp4");
        if (!std::filesystem::exists(file))
            return absentIsExact;
        return test::readWholeFile(file) == media[static_cast<size_t>(i - 1)];
    };
    // Runs the same contest with one download at a time and then with two.
    for (const int parallel : {1, 2}) {
        SCOPED_TRACE(parallel);
        test::TempFolder folder;
        // The connections are tied to this object, which dies at the end of each round, so the
        // next round's signals never reach this round's counters.
        QObject watch; // the connections of this round end with it
        int ended = 0;
        std::vector<std::string> failures;
        for (BatchRun* batch : {&run, &other}) {
            batch->settings().saveFolder = folder.folderText();
            batch->settings().fastMode = true;
            // A 30-second interval keeps the two runs in fast mode, not paced by the interval,
            // within the 120-second bound.
            batch->settings().intervalSeconds = 30;
            batch->settings().parallel = parallel;
            batch->extract(site.address("/sort/c1/1.html"));
            QObject::connect(batch, &BatchRun::runEnded, &watch, [&ended] { ++ended; });
            QObject::connect(batch, &BatchRun::rowNoted, &watch, [&failures](qint64, const RowNote& note) {
                if (note.kind == RowNote::Kind::failed)
                    failures.push_back(cp936ToUtf8(note.text));
            });
        }
        run.start();
        other.start();
        // Both runs have ended before any file is checked.
        ASSERT_TRUE(waitFor([&] { return ended == 2; }, 120000));
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE(exact(folder, i, true)) << i;
        // Every failure, if any, carries this exact reason. None may be some other error.
        for (const std::string& failure : failures)
            EXPECT_EQ(failure, "另一个下载正在写入此文件");

        // The next run over the same list, as cron's next one.
        run.extract(site.address("/sort/c1/1.html"));
        run.start();
        ASSERT_TRUE(waitFor([&] { return ended == 3; }, 120000));
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(run.tracks().state(i - 1), RowState::complete) << i;
            EXPECT_TRUE(exact(folder, i, false)) << i;
            // No partial file is left beside any completed track.
            EXPECT_FALSE(std::filesystem::exists(folder.path() / (std::to_string(i) + ".mp4.part"))) << i;
        }
    }
}

// The fast mode: three tracks whose media the test holds back or lets go.
class FastModeTest : public BatchRunTest {
protected:
    // Fast mode starts the next row when a download ends, so the tests here finish only if rows
    // follow each other and not the interval.
    void SetUp() override {
        BatchRunTest::SetUp();
        run.settings().fastMode = true;
        // Long enough that a run paced by the interval could not finish in any test's bound.
        run.settings().intervalSeconds = 600;
        QObject::connect(&run, &BatchRun::rowStarted,
                         [this](qint64, const Text& name) { started.push_back(cp936ToUtf8(name)); });
        QObject::connect(&run, &BatchRun::runEnded, [this] { ended = true; });
        // Records the id of each row whose link was read before its turn came.
        QObject::connect(&run, &BatchRun::linkReadAhead, [this](qint64 id) { readAhead.push_back(id); });
    }

    // Track i (from 1) named "<i>", its media served by server at /<i>.mp4.
    void addTracks(int count, test::FaultServer& held, const std::set<int>& heldTracks, int64_t bytesPerSecond = 0) {
        // Each track gets 400000 bytes. A held track is served by the server passed in and stops
        // after 100000 bytes until released. The others come from the free server.
        std::vector<test::Track> listed;
        for (int i = 1; i <= count; ++i) {
            media.push_back(test::mediaBytes(400000, i));
            test::FaultResponse response;
            response.body = media.back();
            response.headers = {{"Content-Type", "video/mp4"}};
            response.bytesPerSecond = bytesPerSecond;
            // Each track is routed to exactly one of the two servers, and its page links to that
            // server's address.
            test::FaultServer& server = heldTracks.count(i) ? held : free;
            if (heldTracks.count(i))
                response.stallAfter = 100000;
            server.route("/" + std::to_string(i) + ".mp4", response);
            test::addTrackPage(site, std::to_string(i), server.address("/" + std::to_string(i) + ".mp4"), 100);
            listed.push_back({std::to_string(i), numberToText(i)});
        }
        site.addCategoryPage("/sort/c1/1.html", listed);
        run.extract(site.address("/sort/c1/1.html"));
    }

    // Reads a saved file whole, so a comparison with media checks every byte.
    std::string saved(int i) const { return test::readWholeFile(saveFolder.path() / (std::to_string(i) + ".mp4")); }

    // Serves the tracks that are not held back. It lives as long as the fixture.
    test::FaultServer free;
    std::vector<std::string> media, started;
    std::vector<qint64> readAhead;
    bool ended = false;
};

// Track 1 is held, so track 2's link is read ahead while track 1 downloads. Track 2 then starts as
// soon as track 1 ends, with no second opening of its page.
TEST_F(FastModeTest, TheNextRowStartsWhenADownloadEndsWithTheLinkReadAhead) {
    test::FaultServer held;
    addTracks(3, held, {1});
    run.start();
    // While track 1 is held, track 2's page is read ahead in another page
    // (track 3's is read ahead too, and on a busy machine may be done first).
    const qint64 second = run.tracks().rowId(1);
    ASSERT_TRUE(
        waitFor([&] { return std::find(readAhead.begin(), readAhead.end(), second) != readAhead.end(); }, 60000));
    // Reading the link ahead does not start the row. It stays waiting until the download before it
    // ends.
    EXPECT_EQ(run.tracks().state(1), RowState::waiting);
    held.release();

    ASSERT_TRUE(waitFor([&] { return ended; }, 120000)) << "the rows did not follow each other";
    EXPECT_EQ(started, (std::vector<std::string>{"1", "2", "3"}));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(run.tracks().state(i - 1), RowState::complete) << i;
        EXPECT_EQ(saved(i), media[static_cast<size_t>(i - 1)]) << i;
    }
    // The link read ahead was used as it was. The page was opened only once.
    EXPECT_EQ(site.requestsTo("/play/2.html").size(), 1u) << "track 2's page was not opened again";
}

// A link read ahead belongs to its row. A row without a link is passed, and a deleted row's link
// is given to no other row.
TEST_F(FastModeTest, ALinkReadAheadStaysWithItsRow) {
    test::FaultServer held;
    addTracks(3, held, {1});
    // Track 2's page never shows a link: it is passed after its interval.
    site.addRaw("/play/2.html", "<html><body>no player here</body></html>", "text/html");
    run.settings().intervalSeconds = 6;
    run.start();
    // Track 1 is released only once track 2's page has been read once, so the read ahead has
    // already happened.
    ASSERT_TRUE(waitFor([&] { return site.requestsTo("/play/2.html").size() == 1; }, 60000));
    held.release();
    ASSERT_TRUE(waitFor([&] { return ended; }, 120000));
    // The passed row is left waiting, and no file is made for it. Track 3 still downloads its own
    // media.
    EXPECT_EQ(run.tracks().state(1), RowState::waiting);
    EXPECT_EQ(saved(3), media[2]);
    EXPECT_FALSE(std::filesystem::exists(saveFolder.path() / "2.mp4"));

    // Now a row deleted after its link was read ahead: the next row gets its own link.
    test::FaultServer heldAgain;
    media.clear();
    ended = false;
    readAhead.clear();
    started.clear();
    run.settings().intervalSeconds = 600;
    addTracks(3, heldAgain, {1});
    run.settleLibrary(); // the catalogue's thread writes in the folder no more
    // The first half's files are removed, so the checks below see only what the second run saves.
    std::filesystem::remove_all(saveFolder.path());
    run.start();
    ASSERT_TRUE(waitFor([&] { return !readAhead.empty(); }, 60000));
    // Row 1 (track 2) is deleted once a link has been read ahead. Track 3 must then start with its
    // own link, as the started list shows.
    run.deleteRow(1);
    heldAgain.release();
    ASSERT_TRUE(waitFor([&] { return ended; }, 120000));
    EXPECT_EQ(started, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(saved(3), media[2]);
    EXPECT_FALSE(std::filesystem::exists(saveFolder.path() / "2.mp4"));
}

// Three downloads run at once. Tracks 1 and 3 finish once released, while track 2 never sends past
// 50000 bytes, and only its row is failed by the watchdog.
TEST_F(FastModeTest, ParallelDownloadsEndInTheirOwnRowsAndTheWatchdogFailsOnlyTheStalledOne) {
    test::FaultServer stalls;
    test::FaultServer held;
    // Tracks 1 and 3 are held until all three download, then come at 100 KB/s;
    // track 2 stalls for good.
    std::vector<test::Track> listed;
    for (int i = 1; i <= 3; ++i) {
        media.push_back(test::mediaBytes(1000000, i));
        test::FaultResponse response;
        response.body = media.back();
        response.headers = {{"Content-Type", "video/mp4"}};
        response.stallAfter = 50000;
        // Tracks 1 and 3 come at 100000 bytes a second, so their remaining 950000 bytes take about
        // 9.5 seconds. This is far longer than the 2-second watchdog, so only a true stall may
        // trip it.
        response.bytesPerSecond = i == 2 ? 0 : 100000;
        test::FaultServer& server = i == 2 ? stalls : held;
        server.route("/" + std::to_string(i) + ".mp4", response);
        test::addTrackPage(site, std::to_string(i), server.address("/" + std::to_string(i) + ".mp4"), 100);
        listed.push_back({std::to_string(i), numberToText(i)});
    }
    site.addCategoryPage("/sort/c1/1.html", listed);
    run.extract(site.address("/sort/c1/1.html"));
    run.settings().parallel = 3;
    run.settings().watchdogSeconds = 2;
    run.start();

    const auto downloading = [&] {
        int rows = 0;
        for (int row = 0; row < 3; ++row)
            rows += run.tracks().state(row) == RowState::downloading ? 1 : 0;
        return rows;
    };
    // All three rows must be downloading at once before anything is released.
    ASSERT_TRUE(waitFor([&] { return downloading() == 3; }, 60000)) << "three downloads at once";
    held.release();
    // The watchdog is switched on only after tracks 1 and 3 are released, so by then only track 2
    // is still receiving no bytes.
    run.setWatchdog(true);
    ASSERT_TRUE(waitFor([&] { return ended; }, 120000));
    // Track 2's server is released only after the run has ended, so its rest never arrives during
    // the run.
    stalls.release();
    EXPECT_EQ(run.tracks().state(0), RowState::complete);
    EXPECT_EQ(run.tracks().state(1), RowState::failed);
    EXPECT_EQ(run.tracks().state(2), RowState::complete);
    EXPECT_EQ(saved(1), media[0]);
    EXPECT_EQ(saved(3), media[2]);
    // The failed row leaves no file, while the other two hold their media byte for byte.
    EXPECT_FALSE(std::filesystem::exists(saveFolder.path() / "2.mp4"));
}

} // namespace
} // namespace zd
