// The command line handing links to an aria2 daemon: a real aria2c, started
// here on a free loopback port and stopped at the end, gets the links and
// downloads them complete; what is done already is not sent; a daemon that
// cannot be used ends the run before any page is read; a call that fails
// later fails its row; the token, like the proxy's password, stays out of
// the process list however it is given.

#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include "cli/Program.h"
#include "support/Aria2Daemon.h"
#include "support/Aria2Stub.h"
#include "support/FakeSite.h"
#include "support/FaultServer.h"
#include "support/LoopbackProxy.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace zd {
namespace {

const std::string secret = "s3cret-token";
const QString rowInterval = QStringLiteral("8");

class Aria2RpcTest : public ::testing::Test {
protected:
    void addTrack(int id, const std::string& media) {
        const std::string path = "/media/" + std::to_string(id) + ".mp4";
        test::addMedia(site, path, media);
        test::addTrackPage(site, std::to_string(id), site.address(path), 100);
    }
    test::Track track(int id) const { return {std::to_string(id), utf8ToCp936("曲" + std::to_string(id))}; }
    std::filesystem::path saved(int id) const { return saveFolder.path() / ("曲" + std::to_string(id) + ".mp4"); }
    QStringList arguments(const std::string& rpc, const std::string& token) const {
        return {QStringLiteral("--interval"),
                rowInterval,
                QStringLiteral("-o"),
                qs(saveFolder.folderText()),
                QStringLiteral("--aria2-rpc"),
                qs(rpc),
                QStringLiteral("--aria2-secret"),
                qs(token),
                qs(site.address("/sort/c1/1.html"))};
    }

    test::FakeSite site;
    test::TempFolder saveFolder, scratch;
};

TEST_F(Aria2RpcTest, ABatchHandedToAria2ArrivesCompleteAndWhatIsDoneIsNotSent) {
    std::vector<std::string> media;
    for (int id = 1; id <= 4; ++id) {
        media.push_back(test::mediaBytes(150000 + 1000 * id, id));
        addTrack(id, media.back());
    }
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2), track(3), track(4)});
    // Track 1 is complete in the folder; track 2 is in the record of what was downloaded.
    std::ofstream(saved(1), std::ios::binary) << media[0];
    const std::filesystem::path record = scratch.path() / "downloaded.txt";
    std::ofstream(record) << site.address("/play/2.html") << "\n";
    test::Aria2Daemon aria2(scratch.path(), secret);

    Program program(QStringList{QStringLiteral("--json"), QStringLiteral("--download-archive"), qs(record.string())} +
                    arguments(aria2.address(), secret));
    ASSERT_EQ(program.finish(), 0) << program.errors().toStdString();

    const auto handedOff = program.eventsOf("handedOff");
    ASSERT_EQ(handedOff.size(), 2u) << program.output().toStdString();
    for (size_t i = 0; i < handedOff.size(); ++i) {
        const int id = static_cast<int>(i) + 3;
        EXPECT_EQ(handedOff[i].value(QStringLiteral("row")).toInt(), id);
        EXPECT_EQ(str(handedOff[i], "file"), saved(id).string());
        const QString gid = handedOff[i].value(QStringLiteral("gid")).toString();
        ASSERT_TRUE(aria2.waitForComplete(gid)) << gid.toStdString();
        EXPECT_EQ(test::readWholeFile(saved(id)), media[id - 1]) << id;
        // aria2 asked as the download would have.
        const auto requests = site.requestsTo("/media/" + std::to_string(id) + ".mp4");
        ASSERT_FALSE(requests.empty());
        for (const test::RecordedRequest& request : requests) {
            EXPECT_EQ(request.header("Referer"), site.root());
            EXPECT_EQ(request.header("User-Agent"), cp936ToUtf8(tabletUserAgent.substr(1)));
        }
    }
    const auto summary = program.eventsOf("summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].value(QStringLiteral("handedOff")).toInt(), 2);
    EXPECT_EQ(summary[0].value(QStringLiteral("skipped")).toInt(), 2);
    // The complete file got one look at its media's size and nothing more; the recorded track not even its page.
    EXPECT_EQ(site.requestsTo("/media/1.mp4").size(), 1u);
    EXPECT_EQ(test::readWholeFile(saved(1)), media[0]);
    EXPECT_TRUE(site.requestsTo("/play/2.html").empty());
    EXPECT_TRUE(site.requestsTo("/media/2.mp4").empty());
    EXPECT_FALSE(std::filesystem::exists(saved(2)));
    EXPECT_FALSE(program.output().contains(qs(secret)));
    EXPECT_FALSE(program.errors().contains(qs(secret)));
}

TEST_F(Aria2RpcTest, ADaemonThatCannotBeUsedEndsTheRunBeforeAnyPage) {
    addTrack(1, test::mediaBytes(1000, 1));
    site.addCategoryPage("/sort/c1/1.html", {track(1)});
    test::Aria2Daemon aria2(scratch.path(), secret);
    const std::string nobody = "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort()) + "/jsonrpc";
    const struct {
        std::string address, token;
        const char* cause;
    } cases[] = {
        {aria2.address(), "not-" + secret, "refused the secret (Unauthorized)"},
        {nobody, secret, "cannot be reached"},
    };
    for (const auto& c : cases) {
        Program program(arguments(c.address, c.token));
        EXPECT_EQ(program.finish(), 2) << c.cause;
        EXPECT_TRUE(program.errors().contains(QLatin1String(c.cause))) << program.errors().toStdString();
        EXPECT_FALSE(program.errors().contains(qs(c.token))) << "the token is never printed";
        EXPECT_TRUE(site.requests().empty()) << c.cause;
    }
}

TEST_F(Aria2RpcTest, ACallThatFailsLaterFailsItsRow) {
    addTrack(1, test::mediaBytes(1000, 1));
    addTrack(2, test::mediaBytes(1000, 2));
    site.addCategoryPage("/sort/c1/1.html", {track(1), track(2)});
    std::atomic<int> added{0};
    test::Aria2Stub aria2([&added](const std::string& method) -> std::string {
        if (method == "aria2.getVersion")
            return R"("result":{"version":"1.36.0"})";
        return ++added == 1 ? R"("result":"2089b05ecca3d829")"
                            : R"("error":{"code":1,"message":"No URI to download."})";
    });

    Program program(arguments(aria2.address(), secret));
    EXPECT_EQ(program.finish(), 1);
    EXPECT_TRUE(program.output().contains(QStringLiteral("已交给aria2  gid 2089b05ecca3d829")))
        << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral("No URI to download."))) << program.output().toStdString();
    EXPECT_TRUE(program.errors().contains(QStringLiteral("not complete: 曲2 (下载错误)")))
        << program.errors().toStdString();
}

// However they are given, the proxy's password and the token reach the proxy and the daemon, and
// are gone from the process list (which every local user can read) while the run goes on.
TEST_F(Aria2RpcTest, ThePasswordAndTheTokenWorkAndAreGoneFromTheProcessList) {
    test::Aria2Daemon aria2(scratch.path(), secret);
    test::LoopbackProxy proxy("http", "127.0.0.3"); // asks for the user "me" and the password "s3cret"
    ASSERT_TRUE(proxy.ready());
    // The category page is held back, so that the run is caught while it waits.
    test::FaultServer silent;
    test::FaultResponse held;
    held.neverAnswer = true;
    silent.route("/sort/c1/1.html", held);
    const std::string proxyAt = "127.0.0.1:" + std::to_string(proxy.port());
    const QString proxyUrl = qs("http://me:s3cret@" + proxyAt);
    const std::filesystem::path proxyFile = scratch.path() / "proxy", tokenFile = scratch.path() / "token";
    std::ofstream(proxyFile) << proxyUrl.toStdString() << "\r\n";
    std::ofstream(tokenFile) << secret << "\n";
    for (const std::filesystem::path& file : {proxyFile, tokenFile})
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // An option wins over the environment, whose proxy and token would not do.
    const QStringList wrongInEnvironment{qs("ZARVO_DL_PROXY=http://me:wrong@" + proxyAt),
                                         qs("ZARVO_DL_ARIA2_SECRET=not-" + secret)};
    const struct {
        QStringList arguments, environment;
        QByteArray shownProxy; // what is left of the proxy in the process list
        const char* name;
    } cases[] = {
        {{QStringLiteral("--proxy"), proxyUrl, QStringLiteral("--aria2-secret"), qs(secret)},
         {},
         QByteArrayLiteral("--proxy\0http://me:******@"),
         "arguments"},
        {{QStringLiteral("--proxy=") + proxyUrl, QStringLiteral("--aria2-secret=") + qs(secret)},
         wrongInEnvironment,
         QByteArrayLiteral("--proxy=http://me:******@"),
         "arguments with ="},
        {{}, {QStringLiteral("ZARVO_DL_PROXY=") + proxyUrl, qs("ZARVO_DL_ARIA2_SECRET=" + secret)}, {}, "environment"},
        {{QStringLiteral("--proxy-file"), qs(proxyFile.string()), QStringLiteral("--aria2-secret-file"),
          qs(tokenFile.string())},
         wrongInEnvironment,
         {},
         "files"},
    };
    for (const auto& c : cases) {
        const size_t asked = silent.requests().size();
        Program program(QStringList{QStringLiteral("-o"), qs(saveFolder.folderText()), QStringLiteral("--aria2-rpc"),
                                    qs(aria2.address())} +
                            c.arguments + QStringList{qs(silent.address("/sort/c1/1.html"))},
                        c.environment);
        // The page is asked for only once the daemon has taken the token, and the proxy the password.
        ASSERT_TRUE(silent.waitForRequests(asked + 1, 60000)) << c.name << ": " << program.errors().toStdString();
        const QByteArray shown = program.shownArguments();
        ASSERT_TRUE(shown.contains("--aria2-rpc")) << c.name;
        EXPECT_FALSE(shown.contains("s3cret")) << c.name << ": " << shown.toStdString(); // the token holds it too
        EXPECT_TRUE(shown.contains(c.shownProxy)) << c.name;
        program.signal(SIGINT);
        EXPECT_EQ(program.finish(30000), 130) << c.name << ": " << program.errors().toStdString();
    }
}

} // namespace
} // namespace zd
