// The headless command line end to end: the built program, with no display,
// against the fake site. JSON events of a batch over a page range, the exit
// statuses, Ctrl-C once and twice, and the aria2 input file.

#include "download/TaggedMedia.h"
#include "text/Codec.h"

#include "cli/Program.h"
#include "support/FakeSite.h"
#include "support/FaultServer.h"
#include "support/LoopbackProxy.h"
#include "support/MediaProbe.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace zd {
namespace {

// Each row's time to start: long enough for a browser that starts cold on a
// busy machine to load the first track page and show its link.
const QString rowInterval = QStringLiteral("8");

// Every test gets a fresh fixture, so each starts with an empty fake site and an empty save
// folder. Tracks are put on the site with addTrack, listed on category pages built from track(),
// and their downloads are looked for at saved().
class HeadlessRunTest : public ::testing::Test {
protected:
    // Track i (from 1) at /play/<i>.html, its media at /media/<i>.mp4.
    void addTrack(int id, std::string media, int64_t bytesPerSecond = 0) {
        // The media path follows from the id. For example, id 3 gives /media/3.mp4, and the page
        // /play/3.html links that address on the same site, so the program reaches the media only
        // through the track page.
        const std::string path = "/media/" + std::to_string(id) + ".mp4";
        // A nonzero bytesPerSecond slows the transfer. The signal tests rely on this so that a
        // track is still downloading when the signal arrives.
        test::addMedia(site, path, std::move(media), bytesPerSecond);
        test::addTrackPage(site, std::to_string(id), site.address(path), 100);
    }
    // The name is encoded in code page 936, as the category page carries it, while the tests
    // expect every event and file name in UTF-8. For example, track(2) is listed under the encoded
    // 曲2 and saved as 曲2.mp4.
    test::Track track(int id) const { return {std::to_string(id), utf8ToCp936("曲" + std::to_string(id))}; }
    QString folder() const { return qs(saveFolder.folderText()); }
    // The expected final file is the save folder, the track's name and .mp4. It is the same path
    // the finished events report in "file".
    std::filesystem::path saved(int id) const { return saveFolder.path() / ("曲" + std::to_string(id) + ".mp4"); }

    // Serves the category, track and media pages and records each request, so tests can check
    // which targets were asked for and from which peer.
    test::FakeSite site;
    // The folder passed with -o. Files left in it by one run stay there for the next run within
    // the same test.
    test::TempFolder saveFolder;
};

// Two category pages are fetched through one bracketed range. Track 2 is on both, so four listings
// become three rows. The test expects one extracted event, three started and finished events in
// row order, and a summary as the very last event.
TEST_F(HeadlessRunTest, APageRangeWithARepeatedTrackRunsAsOneBatchOfJsonEvents) {
    // The sizes are 100000, 200000 and 300000 bytes, so each finished event's "bytes" and each
    // file's size tell the rows apart.
    for (int id = 1; id <= 3; ++id)
        addTrack(id, test::mediaBytes(100000 * id, id));
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2)});
    site.addCategoryPage("/sort/c1/2.html", {track(2), track(3)});

    // The bracket range stays inside the address: a single command covers both pages, and
    // expanding the range is the program's job.
    Program program({QStringLiteral("--json"), QStringLiteral("--interval"), rowInterval, QStringLiteral("-o"),
                     folder(), qs(site.address("/sort/c1/[1-2].html"))});
    // finish() gives the exit status. On failure the program's error output is printed, so the
    // cause shows in the test log.
    ASSERT_EQ(program.finish(), 0) << program.errors().toStdString();

    const auto extracted = program.eventsOf("extracted");
    ASSERT_EQ(extracted.size(), 1u);
    // Four listings were read, but the duplicate is merged, so rows counts 3.
    EXPECT_EQ(extracted[0].value(QStringLiteral("rows")).toInt(), 3);
    // The event lists the rows a script is about to see downloaded.
    const QJsonArray listed = extracted[0].value(QStringLiteral("tracks")).toArray();
    ASSERT_EQ(listed.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = listed[i].toObject();
        // Rows are numbered from 1 in list order, and the names come back decoded from code page
        // 936.
        EXPECT_EQ(row.value(QStringLiteral("row")).toInt(), i + 1);
        EXPECT_EQ(str(row, "name"), "曲" + std::to_string(i + 1));
        EXPECT_EQ(str(row, "link"), site.address("/play/" + std::to_string(i + 1) + ".html"));
        EXPECT_EQ(str(row, "file"), "曲" + std::to_string(i + 1) + ".mp4");
    }
    const auto started = program.eventsOf("started");
    ASSERT_EQ(started.size(), 3u);
    const auto finished = program.eventsOf("finished");
    ASSERT_EQ(finished.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(str(started[i], "name"), "曲" + std::to_string(i + 1));
        EXPECT_TRUE(finished[i].value(QStringLiteral("ok")).toBool());
        // The token for scripts, the words as the window shows them.
        EXPECT_EQ(str(finished[i], "state"), "complete");
        EXPECT_EQ(str(finished[i], "stateText"), "下载完成");
        EXPECT_EQ(str(finished[i], "file"), saved(i + 1).string());
        // The reported byte count must equal what the site served, checked against the file on
        // disk on the next line.
        EXPECT_EQ(finished[i].value(QStringLiteral("bytes")).toInteger(), 100000 * (i + 1));
        EXPECT_EQ(std::filesystem::file_size(saved(i + 1)), 100000u * (i + 1));
    }
    EXPECT_EQ(site.requestsTo("/media/2.mp4").size(), 1u); // listed twice, fetched once
    const auto summary = program.eventsOf("summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].value(QStringLiteral("completed")).toInt(), 3);
    EXPECT_EQ(summary[0].value(QStringLiteral("failed")).toInt(), 0);
    // No event may follow the summary. A script reading the stream can stop at it.
    EXPECT_EQ(program.events().back(), summary[0]);
}

// The failing track is listed first, so the test also shows that a failure does not stop the
// batch: track 1 is still downloaded afterwards. Any failed row makes the status 1.
TEST_F(HeadlessRunTest, AFailedTrackMakesTheExitStatusOneAndIsNamed) {
    addTrack(1, test::mediaBytes(50000, 1));
    // Nothing is ever added at /media/missing.mp4, so the track page links media that cannot be
    // fetched.
    test::addTrackPage(site, "2", site.address("/media/missing.mp4"), 100);
    site.addCategoryPage("/sort/c1/1.html", {track(2), track(1)});

    Program program({QStringLiteral("--interval"), rowInterval, QStringLiteral("-o"), folder(),
                     qs(site.address("/sort/c1/1.html"))});
    EXPECT_EQ(program.finish(), 1);
    // The error names the track and, in parentheses, the state as the window words it.
    EXPECT_TRUE(program.errors().contains(QStringLiteral("not complete: 曲2 (下载错误)")))
        << program.errors().toStdString();
    // Without --json the summary is a plain sentence counting complete tracks out of all rows.
    EXPECT_TRUE(program.output().contains(QStringLiteral("1 of 2 tracks complete"))) << program.output().toStdString();
    EXPECT_FALSE(program.output().contains(QLatin1Char('\033'))); // not a terminal: plain lines
    EXPECT_TRUE(std::filesystem::exists(saved(1)));
    // A failed track leaves nothing under its final name.
    EXPECT_FALSE(std::filesystem::exists(saved(2)));
}

TEST_F(HeadlessRunTest, UsageMistakesAndUnreadablePagesEndWithStatusTwo) {
    // A category page with no tracks on it: the run must stop with "lists no track" after asking
    // the site.
    site.addCategoryPage("/sort/empty.html", {});
    // Every time it is asked for, the connection closes after four of its eight tracks.
    std::vector<test::Track> eight;
    for (int id = 1; id <= 8; ++id)
        eight.push_back(track(id));
    // The page declares its full length but sends only half of it. On the first call, at offset 0,
    // half the bytes go out and true is returned. The next call asks from a nonzero offset and
    // gets false, which ends the response early. For example, a page of N bytes announces N and
    // delivers N/2.
    site.addHandler(
        "GET", "/sort/cut.html",
        [page = test::FakeSite::categoryPageHtml(eight)](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(page.size(), "text/html",
                                          [page](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset != 0)
                                                  return false;
                                              sink.write(page.data(), page.size() / 2);
                                              return true;
                                          });
        });
    // A plain file named "file" is in the save folder, so "file/sub" can never become a folder to
    // write to.
    std::ofstream(saveFolder.path() / "file") << "x";
    // A secret's file others can read is no secret.
    const std::filesystem::path shared = saveFolder.path() / "proxy";
    std::ofstream(shared) << "http://me:pw@127.0.0.1:1\n";
    // The mode is owner read and write plus others read (0604). The read bit for others alone must
    // be enough for the proxy file to be refused.
    std::filesystem::permissions(shared, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::others_read);
    const QString page = qs(site.address("/sort/c1/1.html"));
    // cause is text the first error line must contain. asksTheSite tells whether the run must have
    // reached the site before failing. Mistakes in the arguments must fail before any request,
    // while a 404, an empty page or a cut page can only be found by asking.
    const struct {
        QStringList arguments;
        const char* cause;
        bool asksTheSite;
    } cases[] = {
        {{QStringLiteral("--interval"), QStringLiteral("-1"), page}, "--interval", false},
        {{qs(site.address("/sort/[3-1].html"))}, "malformed address", false},
        {{QStringLiteral("-o"), folder() + QStringLiteral("file/sub"), page},
         "cannot write to the output folder",
         false},
        {{QStringLiteral("-o"), folder(), qs(site.address("/sort/missing.html"))},
         "could not be fetched (HTTP 404)",
         true},
        {{QStringLiteral("-o"), folder(), qs(site.address("/sort/empty.html"))}, "lists no track", true},
        {{QStringLiteral("-o"), folder(), qs(site.address("/sort/cut.html"))}, "the page was cut short", true},
        {{QStringLiteral("--proxy"), QStringLiteral("ftp://127.0.0.1:21"), page}, "--proxy", false},
        {{QStringLiteral("--proxy"), QStringLiteral("socks5://me:pw@127.0.0.1:1080"), page}, "SOCKS5", false},
        // Nothing listens on port 1: the proxy is down, and the page is not fetched around it.
        {{QStringLiteral("--proxy"), QStringLiteral("http://127.0.0.1:1"), page}, "the proxy cannot be reached", false},
        {{QStringLiteral("--proxy-file"), qs(shared.string()), page}, "can be read by its group or others", false},
        {{QStringLiteral("--aria2-rpc"), QStringLiteral("http://127.0.0.1:1/jsonrpc"),
          QStringLiteral("--aria2-secret-file"), folder(), page},
         "not a regular file",
         false},
    };
    // Requests are cleared before each case, so the final check sees only that case's run. Every
    // case, whatever its cause, must end with status 2.
    for (const auto& c : cases) {
        site.clearRequests();
        Program program(c.arguments);
        EXPECT_EQ(program.finish(), 2) << c.cause;
        // Run as root, a note on the browser's sandbox may come first.
        QString firstLine = program.errors().section(QLatin1Char('\n'), 0, 0);
        // A first line about running as root is passed over, and the next line is checked in its
        // place.
        if (firstLine.contains(QLatin1String("running as root")))
            firstLine = program.errors().section(QLatin1Char('\n'), 1, 1);
        // Every such message is prefixed with the program's name and a colon, as command-line
        // tools do.
        EXPECT_TRUE(firstLine.startsWith(QStringLiteral("zarvo-dl: "))) << firstLine.toStdString();
        EXPECT_TRUE(firstLine.contains(QLatin1String(c.cause))) << firstLine.toStdString();
        // Cases marked false, including the unreachable proxy, must send not one request to the
        // site.
        EXPECT_EQ(site.requests().empty(), !c.asksTheSite) << c.cause;
    }
}

// The same two-track page is downloaded directly, through an HTTP proxy with credentials, and
// through SOCKS5 with local and with proxy-side name resolution. In every case, each request the
// site receives must come from the address the route should use.
TEST_F(HeadlessRunTest, ThroughAProxyEveryRequestOfTheSiteGoesThroughIt) {
    addTrack(1, test::mediaBytes(150000, 1));
    addTrack(2, test::mediaBytes(90000, 2));
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2)});
    // The environment's proxy variables name a proxy that is not there and exempt every host from
    // proxies: they must make no difference.
    const QStringList deadProxies{QStringLiteral("http_proxy=http://127.0.0.1:1"),
                                  QStringLiteral("HTTP_PROXY=http://127.0.0.1:1"),
                                  QStringLiteral("all_proxy=socks5://127.0.0.1:1"),
                                  QStringLiteral("ALL_PROXY=socks5://127.0.0.1:1"),
                                  QStringLiteral("no_proxy=*"),
                                  QStringLiteral("NO_PROXY=*")};
    const struct {
        const char* kind;
        const char* scheme;
        const char* outgoing;
    } cases[] = {
        {"http", "http://me:s3cret@", "127.0.0.3"},
        {"socks5", "socks5://", "127.0.0.2"},
        {"socks5", "socks5h://", "127.0.0.2"},
        {"direct", "", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.scheme) + c.kind;
        std::optional<test::LoopbackProxy> proxy;
        QStringList arguments{QStringLiteral("--json"),
                              QStringLiteral("--fast"),
                              QStringLiteral("--interval"),
                              rowInterval,
                              QStringLiteral("-o"),
                              folder(),
                              qs(site.address("/sort/c1/1.html"))};
        // The direct case passes no --proxy. With the environment's dead proxies and no_proxy=*,
        // it checks that those variables are ignored in both directions.
        if (std::string(c.kind) != "direct") {
            proxy.emplace(c.kind, c.outgoing);
            // The proxy must be listening before the program is started, or the run would fail for
            // an unrelated reason.
            ASSERT_TRUE(proxy->ready()) << name;
            arguments.prepend(qs(c.scheme + std::string("127.0.0.1:") + std::to_string(proxy->port())));
            arguments.prepend(QStringLiteral("--proxy"));
        }
        // Both files are removed so each case really downloads. Complete files would otherwise be
        // skipped (see RunningAgainSkipsWhatIsCompleteUnlessToldNotTo), and no media request would
        // be made.
        std::filesystem::remove(saved(1));
        std::filesystem::remove(saved(2));
        site.clearRequests();
        Program program(arguments, deadProxies);
        ASSERT_EQ(program.finish(), 0) << name << program.errors().toStdString();
        EXPECT_EQ(test::readWholeFile(saved(1)), test::mediaBytes(150000, 1)) << name;
        EXPECT_EQ(test::readWholeFile(saved(2)), test::mediaBytes(90000, 2)) << name;
        // The category page, both track pages and both media, each from the proxy's address.
        for (const char* target : {"/sort/c1/1.html", "/play/1.html", "/play/2.html", "/media/1.mp4", "/media/2.mp4"})
            EXPECT_FALSE(site.requestsTo(target).empty()) << name << " " << target;
        // Checking the peer of every recorded request, not only the five listed targets, makes
        // sure no request went around the proxy.
        for (const test::RecordedRequest& request : site.requests())
            EXPECT_EQ(request.peer, c.outgoing) << name << " " << request.target;
    }
}

TEST_F(HeadlessRunTest, CtrlCOnceLetsTheRunningTrackFinishAndStartsNoOther) {
    // At 300000 bytes per second, the 600000-byte track takes about two seconds, so a signal sent
    // at the first progress event arrives mid-transfer.
    addTrack(1, test::mediaBytes(600000, 1), 300000);
    addTrack(2, test::mediaBytes(1000, 2));
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2)});

    Program program({QStringLiteral("--json"), QStringLiteral("--interval"), rowInterval, QStringLiteral("-o"),
                     folder(), qs(site.address("/sort/c1/1.html"))});
    // The first progress event proves track 1 is downloading before Ctrl-C is sent.
    ASSERT_TRUE(
        program.waitForEvent([](const QJsonObject& e) { return e.value(QStringLiteral("event")) == "progress"; }));
    program.signal(SIGINT);
    EXPECT_EQ(program.finish(), 1); // the second track was never downloaded
    const auto finished = program.eventsOf("finished");
    ASSERT_EQ(finished.size(), 1u);
    // The running transfer is let finish and reported as ok: one press does not cancel it.
    EXPECT_TRUE(finished[0].value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(program.eventsOf("started").size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(saved(1)), 600000u);
    // Track 2's page is never even asked for. After one Ctrl-C no new row is started, not even its
    // page fetch.
    EXPECT_TRUE(site.requestsTo("/play/2.html").empty());
}

// Rows named in the --download-archive record are skipped even when their files are gone. Lines
// that cannot be read are reported by number and kept, and a record that cannot be read stops the
// run with status 2.
TEST_F(HeadlessRunTest, TheRecordOfWhatWasDownloadedSparesARunAfterTheFilesMoved) {
    addTrack(1, test::mediaBytes(20000, 1));
    addTrack(2, test::mediaBytes(30000, 2));
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2)});
    test::TempFolder data;
    // The record lives outside the save folder, so removing the downloads leaves it in place.
    const std::filesystem::path record = data.path() / "downloaded.txt";
    const QStringList arguments{QStringLiteral("--json"),
                                QStringLiteral("--fast"),
                                QStringLiteral("--interval"),
                                rowInterval,
                                QStringLiteral("--download-archive"),
                                qs(record.string()),
                                QStringLiteral("-o"),
                                folder(),
                                qs(site.address("/sort/c1/1.html"))};
    {
        Program first(arguments);
        ASSERT_EQ(first.finish(), 0) << first.errors().toStdString();
    }
    // Each downloaded row adds its track page address and a newline, in row order.
    EXPECT_EQ(test::readWholeFile(record), site.address("/play/1.html") + "\n" + site.address("/play/2.html") + "\n");
    // The collector moves the files into the library; the next run asks the site for nothing but the list.
    std::filesystem::remove(saved(1));
    std::filesystem::remove(saved(2));
    site.clearRequests();
    Program again(arguments);
    ASSERT_EQ(again.finish(), 0) << again.errors().toStdString();
    // With both rows in the record, neither track page nor media is fetched: only the category
    // page is asked for.
    for (const test::RecordedRequest& request : site.requests())
        EXPECT_EQ(request.target, "/sort/c1/1.html");
    const auto notes = again.eventsOf("note");
    // One note per skipped row.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(str(notes[0], "text"), "已在下载记录中");
    EXPECT_EQ(again.eventsOf("summary")[0].value(QStringLiteral("skipped")).toInt(), 2);
    EXPECT_FALSE(std::filesystem::exists(saved(1)));

    // A line spoiled by hand is left out with a note naming it; the rest, in any spelling, still counts.
    std::string spoiled = site.address("/play/1.html") + "\n\x01\x02 not a page\n" + site.address("/play/2.html");
    // rfind finds the scheme of the last address. The upper-cased HTTP: must still match, since
    // both rows are expected to be skipped again.
    spoiled.replace(spoiled.rfind("http:"), 5, "HTTP:");
    std::ofstream(record, std::ios::binary | std::ios::trunc) << spoiled;
    Program noted(arguments);
    ASSERT_EQ(noted.finish(), 0) << noted.errors().toStdString();
    const auto messages = noted.eventsOf("message");
    // The message about the spoiled line names it by its number, 2.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const QJsonObject& m) { return str(m, "text").find("line 2") != std::string::npos; }));
    EXPECT_EQ(noted.eventsOf("summary")[0].value(QStringLiteral("skipped")).toInt(), 2);
    // The record is left byte for byte as it was: nothing new was downloaded, and the spoiled line
    // is not removed.
    EXPECT_EQ(test::readWholeFile(record), spoiled);

    // A record that cannot be read is said, and the run does not start.
    std::filesystem::remove(record);
    // A directory at the record's path cannot be read as a file. The run must refuse with status 2
    // and name that path in its error.
    std::filesystem::create_directory(record);
    Program refused(arguments);
    EXPECT_EQ(refused.finish(), 2);
    EXPECT_TRUE(refused.errors().contains(QString::fromStdString(record.string()))) << refused.errors().toStdString();
}

// The playlist names the tracks the run downloaded, in list order, by their
// paths from its own folder: not a track already there, nor one that failed.
// A run that downloads nothing leaves it as it is.
TEST_F(HeadlessRunTest, ThePlaylistListsTheTracksThisRunDownloaded) {
    // Tracks 1, 2 and 4 get media of 40000 × id bytes. Track 3 links media that is never served,
    // so it fails.
    for (int id : {1, 2, 4})
        addTrack(id, test::mediaBytes(40000 * id, id));
    test::addTrackPage(site, "3", site.address("/media/missing.mp4"), 100);
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2), track(3), track(4)});
    // These are exactly the bytes the site serves for track 2 (80000 = 40000 × 2). The run must
    // treat the file as complete and leave it out of the playlist.
    std::ofstream(saved(2), std::ios::binary) << test::mediaBytes(80000, 2); // complete already
    // The playlist sits in a subfolder whose name holds a space. Its entries must therefore go up
    // one level, as ../曲1.mp4, to reach the save folder.
    const std::filesystem::path lists = saveFolder.path() / "播放 列表";
    std::filesystem::create_directory(lists);
    const std::filesystem::path playlist = lists / "新曲目.m3u";
    const QStringList arguments{
        QStringLiteral("--fast"), QStringLiteral("--interval"), rowInterval, QStringLiteral("--playlist"),
        qs(playlist.string()),    QStringLiteral("-o"),         folder(),    qs(site.address("/sort/c1/1.html"))};
    {
        Program first(arguments);
        // Status 1 comes from track 3 failing. The playlist is still written for the tracks that
        // did download.
        ASSERT_EQ(first.finish(), 1) << first.errors().toStdString();
    }
    const std::string written = test::readWholeFile(playlist);
    // #EXTINF:-1 is the M3U form for a length not given, followed by the track's name.
    EXPECT_EQ(written, "#EXTM3U\n#EXTINF:-1,曲1\n../曲1.mp4\n#EXTINF:-1,曲4\n../曲4.mp4\n");
    for (int id : {1, 4})
        EXPECT_TRUE(std::filesystem::equivalent(lists / ("../曲" + std::to_string(id) + ".mp4"), saved(id)));

    // On the second run tracks 1, 2 and 4 are complete and track 3 fails again. Nothing is
    // downloaded, so the playlist must stay exactly as written.
    Program again(arguments);
    ASSERT_EQ(again.finish(), 1) << again.errors().toStdString();
    EXPECT_EQ(test::readWholeFile(playlist), written);
    // The playlist folder must hold only the playlist. No temporary file may be left from writing
    // it.
    std::vector<std::filesystem::path> inLists(std::filesystem::directory_iterator(lists), {});
    EXPECT_EQ(inLists, std::vector<std::filesystem::path>{playlist}) << "no temporary file is left";

    // A run cut off keeps what it did download in its playlist.
    addTrack(5, test::mediaBytes(20000, 5));
    // At 100000 bytes per second the 3,000,000-byte track 6 takes about thirty seconds. When track
    // 5's finished event arrives, track 6 is surely still downloading.
    addTrack(6, test::mediaBytes(3000000, 6), 100000);
    site.addCategoryPage("/sort/c2/1.html", {track(5), track(6)});
    const std::filesystem::path cut = lists / "cut.m3u";
    Program terminated({QStringLiteral("--json"), QStringLiteral("--fast"), QStringLiteral("--playlist"),
                        qs(cut.string()), QStringLiteral("-o"), folder(), qs(site.address("/sort/c2/1.html"))});
    ASSERT_TRUE(
        terminated.waitForEvent([](const QJsonObject& e) { return e.value(QStringLiteral("event")) == "finished"; }));
    terminated.signal(SIGTERM);
    // SIGTERM ends the run as an interrupted batch, with status 130.
    EXPECT_EQ(terminated.finish(), 130);
    // Track 5 was downloaded before the signal, so the cut-off run's playlist lists it alone.
    EXPECT_EQ(test::readWholeFile(cut), "#EXTM3U\n#EXTINF:-1,曲5\n../曲5.mp4\n");
}

// The folder, the record and the playlist are the paths given, also where code page
// 936 cannot spell them: the track lands in that very folder, no look-alike folder is
// made beside it, and the record and the playlist are written where they were named.
TEST_F(HeadlessRunTest, PathsAreUsedAsGivenWhateverTheCodePageCanSpell) {
    addTrack(1, test::mediaBytes(60000, 1));
    site.addCategoryPage("/sort/c1/1.html", {track(1)});
    // SCOPED_TRACE tags every failure with the folder name being tried.
    for (const char* name : {"🎵 folder", "Café Ñ"}) {
        SCOPED_TRACE(name);
        test::TempFolder parent;
        // The test does not create the folder. The run must create it under exactly this name,
        // with no substitute spelling.
        const std::filesystem::path folder = parent.path() / name;
        const std::filesystem::path record = folder / (std::string(name) + ".txt");
        const std::filesystem::path playlist = folder / (std::string(name) + ".m3u");
        Program program({QStringLiteral("--json"), QStringLiteral("--interval"), rowInterval, QStringLiteral("-o"),
                         qs(folder.string()), QStringLiteral("--download-archive"), qs(record.string()),
                         QStringLiteral("--playlist"), qs(playlist.string()), qs(site.address("/sort/c1/1.html"))});
        ASSERT_EQ(program.finish(), 0) << program.errors().toStdString();

        EXPECT_EQ(test::readWholeFile(folder / "曲1.mp4"), test::mediaBytes(60000, 1));
        const auto finished = program.eventsOf("finished");
        ASSERT_EQ(finished.size(), 1u);
        // The finished event reports the path under the name as given.
        EXPECT_EQ(str(finished[0], "file"), (folder / "曲1.mp4").string());
        EXPECT_EQ(test::readWholeFile(record), site.address("/play/1.html") + "\n");
        // The playlist sits in the same folder as the track, so its entry has no ../ prefix.
        EXPECT_EQ(test::readWholeFile(playlist), "#EXTM3U\n#EXTINF:-1,曲1\n曲1.mp4\n");
        // The parent must hold the named folder and nothing else.
        EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(parent.path()), {}),
                  std::vector<std::filesystem::path>{folder})
            << "no look-alike folder";
    }
}

TEST_F(HeadlessRunTest, ListPrintsTheRowsAndDownloadsNothing) {
    addTrack(1, test::mediaBytes(1000, 1));
    addTrack(2, test::mediaBytes(1000, 2));
    // Row 3 has the same name as track 1. Its file gets a numbered name, 曲1 (2).mp4, so two rows
    // never share a file. Track 3 needs no media because --list downloads nothing.
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2), {"3", utf8ToCp936("曲1")}});
    Program plain({QStringLiteral("--list"), qs(site.address("/sort/c1/1.html"))});
    EXPECT_EQ(plain.finish(), 0) << plain.errors().toStdString();
    // Each row is one tab-separated line: row number, name, track page address and file name.
    EXPECT_EQ(plain.output().toStdString(), "1\t曲1\t" + site.address("/play/1.html") + "\t曲1.mp4\n" + "2\t曲2\t" +
                                                site.address("/play/2.html") + "\t曲2.mp4\n" + "3\t曲1\t" +
                                                site.address("/play/3.html") + "\t曲1 (2).mp4\n");
    Program json({QStringLiteral("--list"), QStringLiteral("--json"), qs(site.address("/sort/c1/1.html"))});
    EXPECT_EQ(json.finish(), 0);
    // With --json, the list is a single extracted event holding all three rows, and no other event
    // is emitted.
    ASSERT_EQ(json.events().size(), 1u);
    EXPECT_EQ(json.eventsOf("extracted")[0].value(QStringLiteral("tracks")).toArray().size(), 3);
    for (const test::RecordedRequest& request : site.requests())
        EXPECT_EQ(request.target, "/sort/c1/1.html") << "only the category page is read";
}

// With --analyze each track the run completes is listened to, and what it gave
// is told once, after the track's finished event and before the summary (the
// figures themselves depend on the media, which is no music here).
TEST_F(HeadlessRunTest, AnalyzeTellsWhatEachCompletedTrackGaveBeforeTheSummary) {
    for (int id = 1; id <= 2; ++id)
        addTrack(id, test::mediaBytes(50000 * id, id));
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2)});
    Program program({QStringLiteral("--json"), QStringLiteral("--analyze"), QStringLiteral("--fast"),
                     QStringLiteral("-o"), folder(), qs(site.address("/sort/c1/1.html"))});
    ASSERT_EQ(program.finish(), 0) << program.errors().toStdString();

    const std::vector<QJsonObject>& events = program.events();
    // Returns the index of the first event of that kind for that row. When there is none, find_if
    // returns end and the index equals events.size(); the ASSERT_LT below catches that case before
    // the index is used.
    const auto position = [&](const char* kind, int row) {
        const auto found = std::find_if(events.begin(), events.end(), [&](const QJsonObject& e) {
            return e.value(QStringLiteral("event")) == QLatin1String(kind) &&
                   e.value(QStringLiteral("row")).toInt() == row;
        });
        return found - events.begin();
    };
    ASSERT_EQ(program.eventsOf("analysed").size(), 2u);
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        const auto analysed = position("analysed", row);
        ASSERT_LT(analysed, static_cast<long>(events.size()));
        // The row's finished event must come before its analysed event.
        EXPECT_LT(position("finished", row), analysed);
        const QJsonObject& event = events[static_cast<size_t>(analysed)];
        EXPECT_EQ(str(event, "file"), saved(row).string());
        EXPECT_EQ(str(event, "name"), "曲" + std::to_string(row));
        // Only the presence of the fields is checked, since their values depend on the media.
        for (const char* field : {"seconds", "bpm", "key", "keyStandard", "gainDb", "peak", "earlier"})
            EXPECT_TRUE(event.contains(QLatin1String(field))) << field;
    }
    // The analysed events all come before the summary, which stays last.
    EXPECT_EQ(str(events.back(), "event"), "summary");
}

// --analyze-folder reads no page: a folder none of whose tracks is left to
// hear (here: it holds none) is said to be so, exit 0; a folder that is not there is a mistake.
TEST_F(HeadlessRunTest, AnalyzeFolderWithNothingLeftToHearSaysSo) {
    Program json({QStringLiteral("--analyze-folder"), folder(), QStringLiteral("--json")});
    EXPECT_EQ(json.finish(), 0) << json.errors().toStdString();
    ASSERT_EQ(json.eventsOf("folderAnalysed").size(), 1u);
    const QJsonObject analysed = json.eventsOf("folderAnalysed")[0];
    // toInt(-1) makes a missing "tracks" field read as -1, so it cannot pass as 0.
    EXPECT_EQ(analysed.value(QStringLiteral("tracks")).toInt(-1), 0);
    // The folder is reported exactly as it was given.
    EXPECT_EQ(analysed.value(QStringLiteral("folder")).toString(), folder());

    Program plain({QStringLiteral("--analyze-folder"), folder()});
    EXPECT_EQ(plain.finish(), 0) << plain.errors().toStdString();
    // Without --json, the same outcome is a plain sentence.
    EXPECT_TRUE(plain.output().contains(QStringLiteral("was analysed already"))) << plain.output().toStdString();

    // A path that does not exist is a usage mistake: status 2, and an error line starting with the
    // program's name.
    Program missing({QStringLiteral("--analyze-folder"), folder() + QStringLiteral("missing")});
    EXPECT_EQ(missing.finish(), 2);
    EXPECT_TRUE(missing.errors().startsWith(QStringLiteral("zarvo-dl: cannot analyse")))
        << missing.errors().toStdString();
    // None of the three runs sends a single request to the site.
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(HeadlessRunTest, CtrlCOnceOnAPageThatNeverShowsALinkEndsWithinTheInterval) {
    // The track page has no player, so no media link ever appears. With an interval of 600 s, the
    // row would otherwise wait that long.
    site.addRaw("/play/1.html", "<html><body>no player here</body></html>");
    site.addCategoryPage("/sort/c1/1.html", {track(1)});
    // Both with and without --fast, the wait for a link must give way to the signal.
    for (const bool fast : {false, true}) {
        QStringList arguments{QStringLiteral("--json"),
                              QStringLiteral("--interval"),
                              QStringLiteral("600"),
                              QStringLiteral("-o"),
                              folder(),
                              qs(site.address("/sort/c1/1.html"))};
        if (fast)
            arguments.prepend(QStringLiteral("--fast"));
        site.clearRequests();
        Program program(arguments);
        ASSERT_TRUE(site.waitForRequests(2, std::chrono::seconds(60))) << fast; // the category page, then the track's
        program.signal(SIGINT);
        // Nothing is downloading, so nothing is waited for: far less than the 600 s interval.
        EXPECT_EQ(program.finish(30000), 1) << fast;
        const auto summary = program.eventsOf("summary");
        ASSERT_EQ(summary.size(), 1u) << fast;
        // The row the signal cut short is counted under "passed" in the summary.
        EXPECT_EQ(summary[0].value(QStringLiteral("passed")).toInt(), 1) << fast;
    }
}

// A category page (or aria2) that holds its answer back: a signal gives the wait up, and the
// program ends at once as an interrupted batch does, instead of when the fetch times out.
TEST_F(HeadlessRunTest, ASignalWhileACategoryPageOrAria2IsAwaitedEndsAtOnceWith130) {
    // Both the category page and the aria2 endpoint accept the request and never answer. Every
    // case is left waiting on a fetch that would only end at its timeout.
    test::FaultServer silent;
    test::FaultResponse held;
    held.neverAnswer = true;
    silent.route("/sort/c1/1.html", held);
    silent.route("/jsonrpc", held);
    const QString page = qs(silent.address("/sort/c1/1.html"));
    const struct {
        QStringList arguments;
        int signal;
        const char* name;
    } cases[] = {
        {{QStringLiteral("--list"), page}, SIGINT, "--list, SIGINT"},
        {{QStringLiteral("--list"), QStringLiteral("--json"), page}, SIGTERM, "--list, SIGTERM"},
        {{QStringLiteral("-o"), folder(), page}, SIGINT, "batch, SIGINT"},
        {{QStringLiteral("-o"), folder(), page}, SIGTERM, "batch, SIGTERM"},
        {{QStringLiteral("--export-links"), QStringLiteral("-"), page}, SIGINT, "--export-links, SIGINT"},
        {{QStringLiteral("-o"), folder(), QStringLiteral("--aria2-rpc"), qs(silent.address("/jsonrpc")), page},
         SIGINT,
         "aria2 asked, SIGINT"},
    };
    for (const auto& c : cases) {
        // The server is shared by all cases, and its request log is not cleared. Each case
        // therefore waits for one request more than were already recorded.
        const size_t asked = silent.requests().size();
        Program program(c.arguments);
        // The signal is sent only once the request has arrived, so it lands while the program
        // waits for an answer.
        ASSERT_TRUE(silent.waitForRequests(asked + 1, 60000)) << c.name;
        // Timing starts at the signal, so the limit below measures only how fast the signal ends
        // the program.
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        program.signal(c.signal);
        // --list, --export-links and the batch all end like an interrupted batch, with status 130,
        // whichever signal is sent.
        EXPECT_EQ(program.finish(60000), 130) << c.name << ": " << program.errors().toStdString();
        // Far short of the minute a fetch waits for a byte.
        EXPECT_LT(sinceSignal.elapsed(), 15000) << c.name;
    }
}

TEST_F(HeadlessRunTest, CtrlCTwiceOrTermCancelsTheTransferAndLeavesOnlyThePartialFile) {
    // At 100000 bytes per second, the 3,000,000 bytes take about thirty seconds, long enough for
    // both signals to arrive mid-transfer.
    addTrack(1, test::mediaBytes(3000000, 1), 100000);
    site.addCategoryPage("/sort/c1/1.html", {track(1)});
    // Two Ctrl-C presses and a single SIGTERM must have the same effect.
    for (const std::vector<int>& sent : {std::vector<int>{SIGINT, SIGINT}, std::vector<int>{SIGTERM}}) {
        Program program(
            {QStringLiteral("--json"), QStringLiteral("-o"), folder(), qs(site.address("/sort/c1/1.html"))});
        ASSERT_TRUE(
            program.waitForEvent([](const QJsonObject& e) { return e.value(QStringLiteral("event")) == "progress"; }));
        for (int number : sent) {
            program.signal(number);
            QTest::qWait(200); // the second Ctrl-C comes as a second press would
        }
        EXPECT_EQ(program.finish(), 130) << sent.size();
        // The cancelled track must not exist under its final name.
        EXPECT_FALSE(std::filesystem::exists(saved(1))) << "nothing looks complete";
        // Any file left beside the catalogue must be a .part file.
        for (const std::filesystem::path& entry : test::entriesBesideCatalogue(saveFolder.path()))
            EXPECT_EQ(entry.extension(), ".part") << entry;
    }
}

TEST_F(HeadlessRunTest, RunningAgainSkipsWhatIsCompleteUnlessToldNotTo) {
    addTrack(1, test::mediaBytes(400000, 1));
    site.addCategoryPage("/sort/c1/1.html", {track(1)});
    const QStringList arguments{
        QStringLiteral("--json"),           QStringLiteral("--interval"), rowInterval, QStringLiteral("-o"), folder(),
        qs(site.address("/sort/c1/1.html"))};
    const struct {
        QStringList extra;
        bool skipped;
    } runs[] = {{{}, false}, {{}, true}, {{QStringLiteral("--no-skip")}, false}};
    for (const auto& run : runs) {
        // The extra options are put before the shared arguments.
        Program program(run.extra + arguments);
        EXPECT_EQ(program.finish(), 0) << program.errors().toStdString();
        const auto finished = program.eventsOf("finished");
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_TRUE(finished[0].value(QStringLiteral("ok")).toBool());
        EXPECT_EQ(finished[0].value(QStringLiteral("skipped")).toBool(), run.skipped)
            << run.extra.join(' ').toStdString();
        // A skipped row still reports the full byte count of the file it found.
        EXPECT_EQ(finished[0].value(QStringLiteral("bytes")).toDouble(), 400000.0);
        // Exactly one note is given when the row is skipped, and none otherwise.
        EXPECT_EQ(program.eventsOf("note").size(), run.skipped ? 1u : 0u);
        EXPECT_EQ(std::filesystem::file_size(saved(1)), 400000u);
    }
}

// --tags: the M4A reads back with its name, the category page's title and its page,
// its audio whole; random bytes stay as they came, with a note; a second run
// downloads neither again.
TEST_F(HeadlessRunTest, TagsNameEachCompletedFileAndARunAgainDownloadsNothing) {
    test::TempFolder source;
    const std::filesystem::path sample = source.path() / "sample.m4a";
    // The sample M4A is made on this machine. If it cannot be made, the test is skipped rather
    // than failed.
    if (!test::makeShortM4a(sample))
        GTEST_SKIP() << "ffmpeg is not installed: no M4A to tag";
    // The served sample is probed first, so the tagged copy's duration can be compared with the
    // original's.
    const std::optional<test::ProbedMedia> served = test::probeMedia(sample);
    ASSERT_TRUE(served && served->hasAudio);
    // Bytes that are no M4A: tagging must leave them untouched and say so in a note.
    const std::string noise = test::mediaBytes(40000, 2);
    addTrack(1, test::readWholeFile(sample));
    addTrack(2, noise);
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2)});
    const QStringList arguments{QStringLiteral("--json"),
                                QStringLiteral("--tags"),
                                QStringLiteral("--interval"),
                                rowInterval,
                                QStringLiteral("-o"),
                                folder(),
                                qs(site.address("/sort/c1/1.html"))};
    // Keeps the tagged file from the first run. The second run must leave those bytes exactly as
    // they are.
    std::string tagged;
    for (const bool again : {false, true}) {
        Program program(arguments);
        ASSERT_EQ(program.finish(), 0) << program.errors().toStdString();
        const auto finished = program.eventsOf("finished");
        ASSERT_EQ(finished.size(), 2u);
        for (const QJsonObject& event : finished)
            EXPECT_EQ(event.value(QStringLiteral("skipped")).toBool(), again) << again;
        const auto notes = program.eventsOf("note");
        const bool noted = std::any_of(notes.begin(), notes.end(), [](const QJsonObject& note) {
            // The note is matched on row 2 and on the exact text the program uses for a file it
            // cannot tag.
            return note.value(QStringLiteral("row")).toInt() == 2 && str(note, "text") == untaggableFileNote;
        });
        EXPECT_EQ(noted, !again);
        // In both runs the untaggable file is byte for byte what the site served.
        EXPECT_EQ(test::readWholeFile(saved(2)), noise);
        if (again) {
            EXPECT_EQ(test::readWholeFile(saved(1)), tagged);
            continue;
        }
        tagged = test::readWholeFile(saved(1));
        std::optional<test::ProbedMedia> media = test::probeMedia(saved(1));
        ASSERT_TRUE(media);
        EXPECT_EQ(media->tags["title"], "曲1");
        EXPECT_EQ(media->tags["album"], "慢摇舞曲 - 苇歌音乐网");
        EXPECT_EQ(media->tags["comment"], site.address("/play/1.html"));
        EXPECT_TRUE(media->hasAudio);
        // The tagged file has the same duration as the sample and decodes without error, so
        // tagging left the audio whole.
        EXPECT_EQ(media->duration, served->duration);
        EXPECT_TRUE(media->decodesCleanly);
    }
}

TEST_F(HeadlessRunTest, TextsFromTheSiteReachTheTerminalWithoutControlCharacters) {
    // A title that would set the terminal's title, clear its screen and ring it.
    const std::string hostileName = "\x1b]0;owned\x07\x1b[2J\r曲";
    // The media is missing, so the track fails, and its name appears in the error output as well
    // as the normal output.
    test::addTrackPage(site, "1", site.address("/media/missing.mp4"), 100);
    site.addCategoryPage("/sort/c1/1.html", {{"1", utf8ToCp936(hostileName)}});
    for (const bool json : {false, true}) {
        QStringList arguments{QStringLiteral("--interval"), rowInterval, QStringLiteral("-o"), folder(),
                              qs(site.address("/sort/c1/1.html"))};
        if (json)
            arguments.prepend(QStringLiteral("--json"));
        Program program(arguments);
        EXPECT_EQ(program.finish(), 1) << json;
        // Neither output stream may contain ESC, BEL or CR, in plain mode or JSON mode.
        for (const QString& stream : {program.output(), program.errors()})
            for (const QChar control : {QChar(0x1b), QChar(0x07), QChar(0x0d)})
                EXPECT_FALSE(stream.contains(control)) << json << ": " << stream.toStdString();
        if (json) {
            const auto started = program.eventsOf("started");
            ASSERT_EQ(started.size(), 1u);
            // In JSON the name is carried with its control characters as escapes, and decodes back
            // to exactly the title the site gave.
            EXPECT_EQ(str(started[0], "name"), hostileName) << "JSON carries the name escaped, as it is";
        } else {
            // In plain text each control character becomes '?'. For example, ESC ] 0 ; owned BEL
            // becomes ?]0;owned?, ESC [2J becomes ?[2J, and CR becomes ?.
            EXPECT_TRUE(program.output().contains(QStringLiteral("?]0;owned??[2J?曲")))
                << program.output().toStdString();
        }
    }
}

TEST_F(HeadlessRunTest, ExportLinksWritesAnAria2InputFileAndDownloadsNothing) {
    addTrack(1, test::mediaBytes(1000, 1));
    // Track 2's page links no media, so it has no line in the exported file.
    site.addRaw("/play/2.html", "<html><body>no media here</body></html>");
    // A media link aria2 would follow into a torrent is not one to hand on.
    test::addTrackPage(site, "3", "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567", 100);
    // Track 4's file name is a link planted in the folder: aria2 would write where it points.
    addTrack(4, test::mediaBytes(1000, 4));
    // Track 4's final file name is a symbolic link. The export must refuse the row rather than
    // hand aria2 a path that leads elsewhere.
    std::filesystem::create_symlink("/tmp/planted-by-another", saved(4));
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2), track(3), track(4)});
    // The file is there already, readable by all: it is narrowed before it is written.
    test::TempFolder linkFolder;
    const std::filesystem::path links = linkFolder.path() / "links.txt";
    std::ofstream(links) << "old";
    // The old file is readable by everyone (0644) and holds "old". Both the wider mode and that
    // content must be gone after the run.
    std::filesystem::permissions(links, std::filesystem::perms(0644));

    Program program({QStringLiteral("--interval"), rowInterval, QStringLiteral("-o"), folder(),
                     QStringLiteral("--export-links"), qs(links.string()), qs(site.address("/sort/c1/1.html"))});
    EXPECT_EQ(program.finish(), 1); // tracks 2 to 4 are not in the file
    for (const char* cause : {"no media link: 曲2", "no media link: 曲3", "曲4: 保存目录中的同名项不是普通文件"})
        EXPECT_TRUE(program.errors().contains(QString::fromUtf8(cause))) << program.errors().toStdString();
    // Exporting links downloads nothing: track 1's media is never requested.
    EXPECT_TRUE(site.requestsTo("/media/1.mp4").empty());
    // The file ends up readable and writable by its owner only (0600).
    EXPECT_EQ(std::filesystem::status(links).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    std::ifstream file(links);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    // This is aria2's input-file form: a URI on its own line, then that download's options, each
    // on a line starting with whitespace. The dir, the Referer and User-Agent headers, and the
    // disabled following, renaming and overwriting come from the program.
    const std::vector<std::string> expected = {
        site.address("/media/1.mp4"),
        "  out=曲1.mp4",
        "  dir=" + saveFolder.folderText(),
        "  header=Referer: " + site.root(),
        "  header=User-Agent: Mozilla/5.0 (iPad; CPU OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) "
        "Version/5.1 Mobile/9A334 Safari/7534.48.3",
        "  follow-torrent=false",
        "  follow-metalink=false",
        "  auto-file-renaming=false",
        "  allow-overwrite=false",
    };
    // The file holds exactly track 1's entry. The old content was replaced, not added to.
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace zd
