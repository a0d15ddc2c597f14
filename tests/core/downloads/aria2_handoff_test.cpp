// Handing links to an aria2 daemon, against a stand-in for its JSON-RPC
// interface: the version check tells aria2 from what is not, each row ends
// once (handed over with its gid, complete in the folder and not sent, or
// refused with the daemon's reason), and a daemon that never answers does not
// hold up the shutdown. Against a real aria2c: it writes the track's file
// only, through the run's proxy, and what is planted in the folder is not
// handed on.

#include "core/downloads/Aria2Handoff.h"
#include "extract/RowState.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include "support/Aria2Daemon.h"
#include "support/Aria2Stub.h"
#include "support/FakeSite.h"
#include "support/FaultServer.h"
#include "support/LoopbackProxy.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <sys/stat.h>

namespace zd {
namespace {

const std::string secret = "s3cret-token";

std::string answerAsAria2(const std::string& method) {
    return method == "aria2.getVersion" ? R"("result":{"version":"1.36.0","enabledFeatures":["HTTPS"]})"
                                        : R"("result":"2089b05ecca3d829")";
}

// The answer to checkDaemon: whether it was aria2, and the cause when not.
std::pair<bool, std::string> check(const std::string& address) {
    TrackTable tracks;
    Aria2Handoff handoff(tracks, address, secret);
    std::optional<std::pair<bool, std::string>> answer;
    QObject::connect(&handoff, &Aria2Handoff::daemonChecked,
                     [&](bool ok, const std::string& cause) { answer.emplace(ok, cause); });
    handoff.checkDaemon();
    EXPECT_TRUE(test::waitFor([&] { return answer.has_value(); }));
    return answer.value_or(std::pair<bool, std::string>{false, "no answer"});
}

TEST(Aria2Handoff, TheVersionCheckTellsAria2FromWhatIsNot) {
    test::Aria2Stub aria2(answerAsAria2);
    test::Aria2Stub refusing([](const std::string&) { return R"("error":{"code":1,"message":"Unauthorized"})"; });
    test::Aria2Stub versionless([](const std::string&) { return R"("result":{})"; });
    test::FakeSite webSite;
    webSite.addRaw("/jsonrpc", "<html>not here</html>");
    std::string nobody;
    {
        test::Aria2Stub gone(answerAsAria2);
        nobody = gone.address();
    }
    const struct {
        std::string address;
        bool ok;
        const char* cause;
    } cases[] = {
        {aria2.address(), true, ""},
        {refusing.address(), false, "refused the secret (Unauthorized)"},
        {versionless.address(), false, "did not answer as aria2 does"},
        {webSite.address("/jsonrpc"), false, "did not answer as aria2 does"},
        {nobody, false, "cannot be reached"},
    };
    for (const auto& c : cases) {
        const auto [ok, cause] = check(c.address);
        EXPECT_EQ(ok, c.ok) << c.address << ": " << cause;
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        EXPECT_EQ(cause.find(secret), std::string::npos) << cause;
    }
    // The token goes first in the call, as aria2 reads it.
    ASSERT_EQ(aria2.calls().size(), 1u);
    EXPECT_NE(aria2.calls()[0].find(R"("params":["token:)" + secret + "\"]"), std::string::npos) << aria2.calls()[0];
}

TEST(Aria2Handoff, EachRowEndsOnceHandedOverCompleteOrRefused) {
    test::FakeSite site;
    const std::string media = test::mediaBytes(30000, 1);
    test::addMedia(site, "/media/1.mp4", media);
    std::atomic<int> addUriCalls{0};
    test::Aria2Stub aria2([&](const std::string& method) -> std::string {
        if (method == "aria2.addUri" && ++addUriCalls == 2)
            return R"("error":{"code":1,"message":"No URI to download."})";
        return answerAsAria2(method);
    });
    test::TempFolder folder;
    // Row 1's file is in the folder already, complete.
    std::ofstream(folder.path() / "曲1.mp4", std::ios::binary) << media;

    TrackTable tracks;
    std::vector<TrackRecord> records;
    for (int id = 1; id <= 3; ++id) {
        TrackRecord record;
        record.name = utf8ToCp936("曲" + std::to_string(id));
        record.link = site.address("/play/" + std::to_string(id) + ".html");
        record.state = RowState::waiting;
        record.siteRoot = site.root();
        records.push_back(record);
    }
    giveFileNames(records);
    tracks.appendRows(std::move(records));

    Aria2Handoff handoff(tracks, aria2.address(), secret);
    std::map<qint64, int> ends;
    std::map<qint64, bool> oks;
    std::map<qint64, Text> gids, notes;
    QObject::connect(&handoff, &Aria2Handoff::rowFinished, [&](qint64 rowId, bool ok, bool rowExists) {
        EXPECT_TRUE(rowExists);
        ++ends[rowId];
        oks[rowId] = ok;
    });
    QObject::connect(&handoff, &Aria2Handoff::rowHandedOff, [&](qint64 rowId, const Text& gid) { gids[rowId] = gid; });
    QObject::connect(&handoff, &Aria2Handoff::rowNoted,
                     [&](qint64 rowId, const RowNote& note) { notes[rowId] = note.text; });
    RunSettings settings;
    settings.saveFolder = folder.folderText();
    for (int row = 0; row < 3; ++row)
        handoff.send(tracks.rowId(row), site.address("/media/" + std::to_string(row + 1) + ".mp4"), settings);
    handoff.send(tracks.rowId(1), site.address("/media/2.mp4"), settings); // a row has one call at a time
    EXPECT_EQ(handoff.inFlight(), 3);
    ASSERT_TRUE(test::waitFor([&] { return handoff.inFlight() == 0; }));
    QTest::qWait(100); // a second end would come now

    const int64_t complete = tracks.rowId(0), handed = tracks.rowId(1), refused = tracks.rowId(2);
    EXPECT_EQ(ends, (std::map<qint64, int>{{complete, 1}, {handed, 1}, {refused, 1}}));
    EXPECT_EQ(oks, (std::map<qint64, bool>{{complete, true}, {handed, true}, {refused, false}}));
    EXPECT_EQ(gids, (std::map<qint64, Text>{{handed, "2089b05ecca3d829"}}));
    EXPECT_EQ(tracks.state(0), RowState::complete);
    EXPECT_EQ(tracks.state(1), RowState::handedOff);
    EXPECT_EQ(tracks.state(2), RowState::failed);
    EXPECT_EQ(cp936ToUtf8(notes[complete]), "文件已存在且大小相同，跳过：曲1.mp4");
    EXPECT_NE(cp936ToUtf8(notes[refused]).find("No URI to download."), std::string::npos);

    // Only the two rows without a file were sent, each with what the download would use.
    ASSERT_EQ(addUriCalls.load(), 2);
    EXPECT_EQ(site.requestsTo("/media/1.mp4").size(), 1u) << "one look at the complete file's media";
    const std::string call = aria2.calls()[0];
    for (const std::string& part : std::vector<std::string>{
             "\"token:" + secret + "\"", "[\"" + site.address("/media/2.mp4") + "\"]", "\"out\":\"曲2.mp4\"",
             "\"dir\":\"" + folder.folderText() + "\"", "\"Referer: " + site.root() + "\"",
             "\"User-Agent: " + tabletUserAgent.substr(1) + "\"", "\"follow-torrent\":\"false\"",
             "\"follow-metalink\":\"false\""})
        EXPECT_NE(call.find(part), std::string::npos) << part << " missing in " << call;
}

TEST(Aria2Handoff, ARealAria2WritesOnlyTheTracksFileAndGoesThroughTheProxy) {
    namespace fs = std::filesystem;
    test::FakeSite site;
    test::TempFolder folder, outside, scratch;
    test::LoopbackProxy proxy("http", "127.0.0.3");
    ASSERT_TRUE(proxy.ready());
    // The daemon's own proxy settings, which would send the media elsewhere, or past the run's proxy.
    test::Aria2Daemon aria2(
        scratch.path(), secret,
        {QStringLiteral("--http-proxy=http://127.0.0.1:9"), QStringLiteral("--no-proxy=127.0.0.1")});
    const auto file = [&](int id) { return folder.path() / ("曲" + std::to_string(id) + ".mp4"); };
    // Rows 2 to 4: something at the track's file or at aria2's control file that
    // aria2 would open and follow; row 5: a file of its name, not the track's.
    fs::create_symlink(outside.path() / "planted2", file(2));
    fs::create_symlink(outside.path() / "planted3", file(3).string() + ".aria2");
    ASSERT_EQ(::mkfifo(file(4).c_str(), 0600), 0);
    std::ofstream(file(5), std::ios::binary) << "the user's own";

    TrackTable tracks;
    std::vector<TrackRecord> records;
    for (int id = 1; id <= 5; ++id) {
        test::addMedia(site, "/media/" + std::to_string(id) + ".mp4", test::mediaBytes(20000 + id, id));
        TrackRecord record;
        record.name = utf8ToCp936("曲" + std::to_string(id));
        record.link = site.address("/play/" + std::to_string(id) + ".html");
        record.siteRoot = site.root();
        records.push_back(record);
    }
    giveFileNames(records);
    tracks.appendRows(std::move(records));
    Aria2Handoff handoff(tracks, aria2.address(), secret);
    std::map<qint64, Text> gids, notes;
    QObject::connect(&handoff, &Aria2Handoff::rowHandedOff, [&](qint64 rowId, const Text& gid) { gids[rowId] = gid; });
    QObject::connect(&handoff, &Aria2Handoff::rowNoted,
                     [&](qint64 rowId, const RowNote& note) { notes[rowId] = note.text; });
    RunSettings settings;
    settings.saveFolder = folder.folderText();
    settings.proxy = "http://me:s3cret@127.0.0.1:" + std::to_string(proxy.port());
    settings.rateLimit = 8 * 1024 * 1024;
    for (int row = 0; row < 5; ++row)
        handoff.send(tracks.rowId(row), site.address("/media/" + std::to_string(row + 1) + ".mp4"), settings);
    ASSERT_TRUE(test::waitFor([&] { return handoff.inFlight() == 0; }));

    // Rows 1 and 5 were handed on; aria2 fetched row 1's media through the proxy, with the run's limit.
    ASSERT_EQ(gids.size(), 2u);
    const QString gid = QString::fromStdString(gids[tracks.rowId(0)]);
    ASSERT_TRUE(aria2.waitForComplete(gid));
    EXPECT_EQ(test::readWholeFile(file(1)), test::mediaBytes(20001, 1));
    const QJsonObject options = aria2.call("aria2.getOption", {gid}).toObject();
    EXPECT_EQ(options.value("max-download-limit").toString(), "8388608");
    EXPECT_EQ(options.value("all-proxy-user").toString(), "me");
    ASSERT_FALSE(site.requestsTo("/media/1.mp4").empty());
    for (const test::RecordedRequest& request : site.requests())
        EXPECT_EQ(request.peer, "127.0.0.3") << request.target;
    // Row 5's file is not the track's: aria2 fails it rather than writing another name or over it.
    EXPECT_FALSE(aria2.waitForComplete(QString::fromStdString(gids[tracks.rowId(4)])));
    EXPECT_EQ(test::readWholeFile(file(5)), "the user's own");
    EXPECT_FALSE(fs::exists(folder.path() / "曲5.1.mp4"));

    // Rows 2 to 4 were not handed on, and nothing was made outside the folder.
    const std::string odd[] = {"曲2.mp4", "曲3.mp4.aria2", "曲4.mp4"};
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(tracks.state(row), RowState::failed) << row;
        EXPECT_EQ(cp936ToUtf8(notes[tracks.rowId(row)]), aria2OddEntryNote + odd[row - 1]);
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(Aria2Handoff, ADaemonThatNeverAnswersDoesNotHoldUpTheShutdown) {
    test::FaultServer silent;
    test::FaultResponse never;
    never.neverAnswer = true;
    silent.route("/jsonrpc", never);
    TrackTable tracks;
    TrackRecord record;
    record.name = "t";
    record.fileName = "t.mp4";
    tracks.appendRows({record});
    auto handoff = std::make_unique<Aria2Handoff>(tracks, silent.address("/jsonrpc"), secret);
    bool ended = false;
    QObject::connect(handoff.get(), &Aria2Handoff::rowFinished, [&] { ended = true; });
    RunSettings settings;
    handoff->send(tracks.rowId(0), "http://127.0.0.1:9/m.mp4", settings);
    ASSERT_TRUE(silent.waitForRequests(1));
    QElapsedTimer clock;
    clock.start();
    handoff.reset();
    EXPECT_LT(clock.elapsed(), 5000) << "the call's own bound is 10 s: the shutdown cancelled it";
    QTest::qWait(50);
    EXPECT_FALSE(ended) << "nothing is told after the shutdown";
}

} // namespace
} // namespace zd
