// A batch that survives the program being killed: the window program is
// killed with SIGKILL in the middle of a download, twice, and started again
// each time. The list comes back, 开始下载 finishes it, every file is
// byte-exact, and the media server sent each byte about once.
//
// The program under test is this test binary itself, started again with
// ZD_RESTART_DATA set: it then builds the real Application (as main does),
// extracts the list unless one was restored, prints the restored states,
// clicks 开始下载 and waits for the end.

#include "app/Application.h"
#include "app/controls/InfoBox.h"
#include "app/MainWindow.h"
#include "app/controls/TrackList.h"
#include "core/BatchRun.h"
#include "core/SavedList.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include "support/FakeSite.h"
#include "support/FaultServer.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace zd {
namespace {

using test::waitFor;

std::string rowStates(const TrackTable& tracks) {
    std::string states;
    for (int row = 0; row < tracks.rowCount(); ++row)
        states += (row ? "," : "") + cp936ToUtf8(tracks.cellText(row, TrackTable::stateColumn));
    return states;
}

// The program side: does what a user does after each start.
TEST(RestartChild, RunsTheBatchAsAUserWould) {
    const QString data = qEnvironmentVariable("ZD_RESTART_DATA");
    if (data.isEmpty())
        GTEST_SKIP() << "only run as the program under test";
    InfoBox::setHandler([](const Text& message) { std::printf("message: %s\n", cp936ToUtf8(message).c_str()); });
    Application app({}, data);
    app.start();
    MainWindow* window = app.window();
    const TrackTable& tracks = app.batchRun()->tracks();
    std::printf("restored: %s current %d\n", rowStates(tracks).c_str(), app.batchRun()->currentRow());
    std::fflush(stdout);
    if (tracks.rowCount() == 0) {
        window->编辑框5->setText(qEnvironmentVariable("ZD_RESTART_SAVE"));
        window->编辑框2->setText(QStringLiteral("10"));
        window->编辑框1->setText(qEnvironmentVariable("ZD_RESTART_ADDRESS"));
        window->按钮2->click();
        ASSERT_TRUE(waitFor([&] { return !app.batchRun()->extracting(); }, 60000));
    }
    window->按钮1->click();
    const auto settled = [&] {
        for (int row = 0; row < tracks.rowCount(); ++row) {
            const std::optional<RowState> state = tracks.state(row);
            if (state != RowState::complete && state != RowState::failed)
                return false;
        }
        return tracks.rowCount() > 0;
    };
    ASSERT_TRUE(waitFor(settled, 300000));
    std::printf("ended: %s\n", rowStates(tracks).c_str());
}

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<test::Track> listed;
        for (int i = 0; i < 3; ++i) {
            media.push_back(test::mediaBytes(trackSize, 10 + i));
            test::FaultResponse response;
            response.body = media.back();
            response.servesRanges = true;
            response.bytesPerSecond = bytesPerSecond;
            response.headers = {{"Content-Type", "video/mp4"}, {"ETag", "\"t" + std::to_string(i) + "\""}};
            const std::string path = "/media/" + std::to_string(i) + ".mp4";
            server.route(path, response);
            const std::string id = std::to_string(i + 1);
            test::addTrackPage(site, id, server.address(path), 100);
            listed.push_back({id, utf8ToCp936("曲" + id)});
        }
        site.addCategoryPage("/sort/c1/1.html", listed);
    }

    // Starts the program; it runs until it is killed or the batch ends.
    std::unique_ptr<QProcess> startProgram() {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZD_RESTART_DATA"), QString::fromStdString(data.path().string()));
        environment.insert(QStringLiteral("ZD_RESTART_SAVE"), QString::fromStdString(saveFolder.folderText()));
        environment.insert(QStringLiteral("ZD_RESTART_ADDRESS"),
                           QString::fromStdString(site.address("/sort/c1/1.html")));
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RestartChild.*")});
        EXPECT_TRUE(program->waitForStarted(30000));
        return program;
    }

    std::optional<SavedBatch> savedList() const {
        QFile file(QString::fromStdString((data.path() / "list.json").string()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return parseSavedBatch(file.readAll());
    }

    // Kills the program once row is downloading in the kept list, a third of its bytes have
    // been sent, and the rows before it are complete there.
    void killDuring(QProcess& program, int row) {
        const int64_t sentBefore = server.bodyBytesSent();
        ASSERT_TRUE(waitFor(
            [&] {
                const std::optional<SavedBatch> saved = savedList();
                if (!saved || saved->rows.size() != 3 || saved->rows[row]->state != RowState::downloading)
                    return false;
                for (int before = 0; before < row; ++before)
                    if (saved->rows[before]->state != RowState::complete)
                        return false;
                return server.bodyBytesSent() - sentBefore >= static_cast<int64_t>(trackSize / 3);
            },
            120000))
            << program.readAllStandardOutput().toStdString();
        program.kill(); // SIGKILL: nothing of the program runs after it
        ASSERT_TRUE(program.waitForFinished(30000));
        const std::filesystem::path file = saveFolder.path() / ("曲" + std::to_string(row + 1) + ".mp4");
        EXPECT_FALSE(std::filesystem::exists(file)) << "a file cut off looks complete";
        EXPECT_TRUE(std::filesystem::exists(file.string() + ".part"));
    }

    static constexpr size_t trackSize = 3 << 20;
    static constexpr int64_t bytesPerSecond = 1 << 20;
    test::FakeSite site;
    test::FaultServer server;
    test::TempFolder data, saveFolder;
    std::vector<std::string> media;
};

TEST_F(RestartTest, AKilledBatchComesBackAndFinishesWithEveryByteFetchedAboutOnce) {
    auto first = startProgram();
    killDuring(*first, 0);

    auto second = startProgram();
    std::string restored;
    ASSERT_TRUE(waitFor(
        [&] {
            while (second->canReadLine() && restored.rfind("restored:", 0) != 0)
                restored = second->readLine().toStdString();
            return restored.rfind("restored:", 0) == 0;
        },
        120000));
    EXPECT_EQ(restored, "restored: 等待下载,等待下载,等待下载 current 0\n") << "the download cut off waits again";
    killDuring(*second, 1);

    auto third = startProgram();
    ASSERT_TRUE(third->waitForFinished(300000));
    const std::string output = third->readAllStandardOutput().toStdString();
    EXPECT_NE(output.find("restored: 下载完成,等待下载,等待下载 current 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ended: 下载完成,下载完成,下载完成\n"), std::string::npos) << output;
    EXPECT_EQ(third->exitCode(), 0) << output;

    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path file = saveFolder.path() / ("曲" + std::to_string(i + 1) + ".mp4");
        EXPECT_EQ(test::readWholeFile(file), media[static_cast<size_t>(i)]) << file;
    }
    const int64_t sizes = 3 * static_cast<int64_t>(trackSize);
    std::printf("media bytes sent: %lld for %lld bytes of files\n", static_cast<long long>(server.bodyBytesSent()),
                static_cast<long long>(sizes));
    EXPECT_LE(server.bodyBytesSent(), sizes * 105 / 100) << "bytes sent for " << sizes << " bytes of files";
    // Resumed requests asked only for the rest.
    int rangeRequests = 0;
    for (const test::FaultRequest& request : server.requests())
        rangeRequests += request.head.find("\r\nRange:bytes=0-") == std::string::npos ? 1 : 0;
    EXPECT_EQ(rangeRequests, 2);
}

} // namespace
} // namespace zd
