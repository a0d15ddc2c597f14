#include "app/Application.h"
#include "app/controls/FolderChooser.h"
#include "app/controls/InfoBox.h"
#include "app/MainWindow.h"
#include "app/controls/TrackList.h"
#include "core/BatchRun.h"
#include "core/BrowserProcess.h"
#include "core/QtText.h"
#include "core/SavedList.h"
#include "core/threads/PeriodTimer.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include "support/BatchRunProbe.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QAuthenticator>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zd {
namespace {

QByteArray carriedSheet() {
    QFile sheet(QStringLiteral(":/skin/win8.qss"));
    return sheet.open(QIODevice::ReadOnly) ? sheet.readAll() : QByteArray();
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { qApp->setStyleSheet(QString()); }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    QString dataFolder() const { return QString::fromStdString(folder.path().string()); }
    std::filesystem::path sheetFile() const { return folder.path() / "win8.qss"; }

    test::TempFolder folder;
};

TEST(PageFaultTextTest, EachCauseIsSaidInTheWindowsOwnWords) {
    const auto page = [](int32_t status, int found, bool cut, const char* refusal) {
        PageResult result;
        result.address = "http://h/sort/2.html";
        result.httpStatus = status;
        result.found = found;
        result.bodyCut = cut;
        result.refusal = utf8ToCp936(refusal);
        return result;
    };
    const struct {
        PageResult page;
        bool throughProxy;
        std::optional<std::string> words;
    } cases[] = {
        {page(200, 3, false, ""), false, std::nullopt},
        {page(200, 3, false, "页面太大"), false, std::nullopt}, // the run has said why already
        {page(200, 3, true, ""), false, "http://h/sort/2.html：无法读取分类页面（页面不完整：连接在页面传完前断开）"},
        {page(404, 0, false, ""), true, "http://h/sort/2.html：无法读取分类页面（HTTP 404）"},
        {page(0, 0, false, ""), false, "http://h/sort/2.html：无法读取分类页面（没有回应）"},
        {page(0, 0, false, ""), true,
         "http://h/sort/2.html：无法读取分类页面（没有回应：代理无法连接，或没有转发请求）"},
        {page(200, 0, false, ""), true, "http://h/sort/2.html：分类页面上没有舞曲"},
    };
    for (const auto& c : cases) {
        const std::optional<Text> words = pageFaultText(c.page, c.throughProxy);
        EXPECT_EQ(words ? std::optional<std::string>(cp936ToUtf8(*words)) : std::nullopt, c.words)
            << c.page.httpStatus << " " << c.page.found;
    }
}

TEST_F(ApplicationTest, StartWritesTheSkinAppliesItAndShowsTheWindow) {
    {
        std::ofstream earlier(sheetFile(), std::ios::binary);
        earlier << "left by an earlier start";
    }
    Application app({}, dataFolder());
    app.start();

    ASSERT_FALSE(carriedSheet().isEmpty());
    EXPECT_EQ(test::readWholeFile(sheetFile()), carriedSheet().toStdString()); // replaced, not kept
    EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(carriedSheet()));
    ASSERT_NE(app.window(), nullptr);
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_EQ(app.batchRun()->currentRow(), 0);
    EXPECT_EQ(app.window()->编辑框1->text(), QStringLiteral("http://www.zarvo.example/sort/c1/1.html"));
}

TEST_F(ApplicationTest, TheSkinIsFoundInADataFolderCodePage936CannotSpell) {
    Application app({}, QString::fromStdString((folder.path() / "🎵 Café Ñ").string()));
    app.start();
    EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(carriedSheet()));
}

TEST_F(ApplicationTest, WithoutAWritableDataFolderTheDefaultLookIsKept) {
    // A regular file where a folder should be: not even root can write below it.
    const std::filesystem::path blocker = folder.path() / "blocker";
    std::ofstream(blocker) << "x";
    Application app({}, QString::fromStdString((blocker / "data").string()));
    app.start();

    ASSERT_NE(app.window(), nullptr);
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(app.batchRun()->currentRow(), 0);
}

TEST_F(ApplicationTest, AnAddressOnTheCommandLineReplacesTheDefault) {
    Application app({QStringLiteral("http://music.example/sort/c7/2.html")}, dataFolder());
    app.start();
    EXPECT_EQ(app.window()->编辑框1->text(), QStringLiteral("http://music.example/sort/c7/2.html"));
}

TEST_F(ApplicationTest, ChooseFolderButtonWritesTheChosenFolder) {
    Application app({}, dataFolder());
    app.start();
    app.window()->编辑框5->setText(QStringLiteral("/old/"));
    QString offered;
    const FolderDialog previous = setFolderDialog([&](const FolderRequest& request) {
        offered = request.initialFolder;
        return QStringLiteral("/srv/music");
    });
    app.window()->按钮8->click();
    setFolderDialog(previous);

    EXPECT_EQ(offered, "/old/");
    EXPECT_EQ(app.window()->编辑框5->text(), QStringLiteral("/srv/music/"));
}

class KeptListTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        previousBox_ = InfoBox::setHandler([this](const Text& message) { messages.push_back(cp936ToUtf8(message)); });
    }
    void TearDown() override {
        InfoBox::setHandler(previousBox_);
        ApplicationTest::TearDown();
    }

    std::filesystem::path listFile() const { return folder.path() / "list.json"; }
    void writeList(const SavedBatch& batch) const {
        std::ofstream(listFile(), std::ios::binary) << savedBatchJson(batch).toStdString();
    }
    std::optional<SavedBatch> readList() const {
        QFile file(QString::fromStdString(listFile().string()));
        return file.open(QIODevice::ReadOnly) ? parseSavedBatch(file.readAll()) : std::nullopt;
    }

    std::vector<std::string> messages;

private:
    InfoBox::Handler previousBox_;
};

SavedBatch threeRows() {
    SavedBatch batch;
    batch.address = "http://music.example/sort/c1/1.html";
    batch.settings.saveFolder = "/srv/dj/";
    batch.settings.intervalSeconds = TypedSeconds::typed("9");
    batch.settings.watchdog = true;
    batch.settings.watchdogSeconds = TypedSeconds::typed("40");
    batch.settings.skipExisting = false;
    batch.currentRow = 1;
    const RowState states[] = {RowState::complete, RowState::downloading, RowState::failed};
    for (int i = 0; i < 3; ++i) {
        TrackRecord record;
        record.number = numberToText(i + 1);
        record.name = utf8ToCp936("曲" + std::to_string(i + 1));
        record.link = "http://music.example/play/" + record.number + ".html";
        record.state = states[i];
        record.siteRoot = "http://music.example/";
        batch.rows.push_back(std::make_shared<const TrackRecord>(record));
    }
    return batch;
}

TEST_F(KeptListTest, TheListOfThePreviousSessionComesBackAndNothingStarts) {
    writeList(threeRows());
    Application app({QStringLiteral("http://music.example/sort/c2/1.html")}, dataFolder());
    QSignalSpy running(app.batchRun(), &BatchRun::runningChanged);
    QSignalSpy started(app.batchRun(), &BatchRun::rowStarted);
    app.start();
    MainWindow* window = app.window();
    const TrackTable& list = app.batchRun()->tracks();

    ASSERT_EQ(window->超级列表框1->model()->rowCount(), 3);
    EXPECT_EQ(cp936ToUtf8(list.cellText(1, TrackTable::nameColumn)), "曲2");
    EXPECT_EQ(list.state(0), RowState::complete);
    EXPECT_EQ(list.state(1), RowState::waiting) << "cut off: it continues on 开始下载";
    EXPECT_EQ(list.state(2), RowState::failed);
    EXPECT_EQ(app.batchRun()->currentRow(), 1);
    EXPECT_TRUE(app.batchRun()->currentRowFresh());
    // The address given now is in the box; the list stays.
    EXPECT_EQ(window->编辑框1->text(), QStringLiteral("http://music.example/sort/c2/1.html"));
    EXPECT_EQ(window->编辑框5->text(), QStringLiteral("/srv/dj/"));
    EXPECT_EQ(window->编辑框2->text(), QStringLiteral("9"));
    EXPECT_EQ(window->编辑框3->text(), QStringLiteral("40"));
    EXPECT_TRUE(window->选择框1->isChecked());
    EXPECT_TRUE(app.batchRun()->watchdogOn()) << "the watchdog is on as it was";
    EXPECT_FALSE(window->跳过已下载框->isChecked());
    QCoreApplication::processEvents();
    EXPECT_EQ(running.count(), 0) << "nothing starts";
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(app.batchRun()->runInProgress());
    EXPECT_EQ(app.batchRun()->downloadsInFlight(), 0);
    EXPECT_TRUE(window->按钮1->isEnabled());
    EXPECT_TRUE(messages.empty());

    // 重试失败的舞曲: the failed row waits again and is taken first.
    window->重试失败->trigger();
    EXPECT_EQ(list.state(2), RowState::waiting);
    EXPECT_EQ(app.batchRun()->currentRow(), 2);
    ASSERT_TRUE(test::waitFor([&] {
        const std::optional<SavedBatch> kept = readList();
        return kept && kept->rows.size() == 3 && kept->rows[2]->state == RowState::waiting && kept->currentRow == 2 &&
               kept->address == "http://music.example/sort/c2/1.html";
    })) << "the change is kept within about a second";

    window->删除全部->trigger();
    app.savedList()->flush(); // written at once, on the list's own thread
    const std::optional<SavedBatch> emptied = readList();
    ASSERT_TRUE(emptied);
    EXPECT_TRUE(emptied->rows.empty()) << "删除全部 empties the kept list at once";
}

TEST_F(KeptListTest, TheNetworkBoxKeepsProxyAndLimitButNeverThePassword) {
    SavedBatch batch = threeRows();
    batch.settings.proxy = "http://me@127.0.0.1:3128";
    batch.settings.rateLimit = 256 * 1024;
    batch.settings.writeTags = true;
    writeList(batch);
    {
        Application app({}, dataFolder());
        app.start();
        MainWindow* window = app.window();
        EXPECT_EQ(window->代理框->text(), QStringLiteral("http://me@127.0.0.1:3128"));
        EXPECT_EQ(window->限速框->text(), QStringLiteral("256"));
        EXPECT_TRUE(window->写入标签框->isChecked());
        EXPECT_TRUE(app.batchRun()->currentSettings().writeTags);
        window->写入标签框->click();
        EXPECT_TRUE(window->代理说明->text().isEmpty()) << "the browser took the kept proxy";

        window->代理密码框->setText(QStringLiteral("s3:cret"));
        RunSettings settings = app.batchRun()->currentSettings();
        EXPECT_EQ(settings.proxy, "http://me:s3%3Acret@127.0.0.1:3128");
        // The track pages answer the proxy with what the box holds now, though the kept proxy has no password.
        const auto askedByProxy = [&app] {
            QAuthenticator authenticator;
            emit test::BatchRunProbe::page(*app.batchRun())
                ->proxyAuthenticationRequired(QUrl(QStringLiteral("http://127.0.0.1:3128")), &authenticator,
                                              QStringLiteral("127.0.0.1"));
            return std::make_pair(authenticator.user(), authenticator.password());
        };
        EXPECT_EQ(askedByProxy(), std::make_pair(QStringLiteral("me"), QStringLiteral("s3:cret")));
        EXPECT_EQ(settings.rateLimit, 256 * 1024);
        window->限速框->setText(QStringLiteral("0"));
        EXPECT_EQ(app.batchRun()->currentSettings().rateLimit, 0) << "0 is no limit";
        window->限速框->setText(QStringLiteral("64"));

        // Another proxy serves the pages and the media at once; the browser keeps its own until the next start.
        window->代理框->setText(QStringLiteral("socks5h://127.0.0.1:1080"));
        EXPECT_EQ(app.batchRun()->currentSettings().proxy, "socks5h://127.0.0.1:1080");
        EXPECT_TRUE(window->代理说明->text().contains(QStringLiteral("下次启动")))
            << window->代理说明->text().toStdString();
        window->代理框->setText(QStringLiteral("http://me:typed@127.0.0.1:3128"));
        EXPECT_TRUE(window->代理说明->text().isEmpty()) << "the same proxy with another password";
        EXPECT_EQ(askedByProxy(), std::make_pair(QStringLiteral("me"), QStringLiteral("typed")));
        ASSERT_TRUE(test::waitFor([&] {
            const std::optional<SavedBatch> kept = readList();
            return kept && kept->settings.rateLimit == 64 * 1024 &&
                   kept->settings.proxy == "http://me@127.0.0.1:3128" && !kept->settings.writeTags;
        })) << "the password typed into the address is not kept either";
        app.savedList()->flush();
    }
    // A malformed proxy is refused before anything is asked of the network.
    {
        writeList(threeRows());
        Application app({}, dataFolder());
        app.start();
        app.window()->代理框->setText(QStringLiteral("http://127.0.0.1"));
        app.window()->按钮1->click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("代理地址无效"), std::string::npos) << messages[0];
        EXPECT_FALSE(app.batchRun()->runInProgress());
    }
    prepareBrowserProxy({}); // the tests after this one start with no proxy
}

// 生成播放列表 is off in a list from before it, kept once ticked, and names each
// run's playlist in the save folder after the moment the run starts.
TEST_F(KeptListTest, ThePlaylistBoxIsKeptAndEachRunsPlaylistIsNamedByItsStart) {
    writeList(threeRows());
    {
        Application app({}, dataFolder());
        app.start();
        EXPECT_FALSE(app.window()->生成播放列表框->isChecked());
        EXPECT_TRUE(app.batchRun()->currentSettings().playlistFile.empty());
        app.window()->生成播放列表框->click();
        const RunSettings settings = app.batchRun()->currentSettings();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^/srv/dj/新曲目 \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.m3u$"))
                .match(pathToQString(settings.playlistFile))
                .hasMatch())
            << settings.playlistFile;
        EXPECT_FALSE(settings.playlistAppends);
        ASSERT_TRUE(test::waitFor([&] {
            const std::optional<SavedBatch> kept = readList();
            return kept && !kept->settings.playlistFile.empty();
        }));
        app.savedList()->flush();
    }
    Application again({}, dataFolder());
    again.start();
    EXPECT_TRUE(again.window()->生成播放列表框->isChecked());
}

// Another window keeps the list: this one shows it, says so once, and never writes it.
TEST_F(KeptListTest, AWindowOpenedBesideAnotherShowsItsListButNeverWritesIt) {
    writeList(threeRows());
    const std::string kept = test::readWholeFile(listFile());
    SavedList firstWindow(QString::fromStdString(listFile().string()));
    ASSERT_FALSE(firstWindow.load().readOnly);
    {
        Application app({}, dataFolder());
        app.start();
        EXPECT_EQ(app.window()->超级列表框1->model()->rowCount(), 3);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("另一个窗口"), std::string::npos) << messages[0];
        app.window()->编辑框2->setText(QStringLiteral("33"));
        app.window()->删除全部->trigger();
        EXPECT_FALSE(app.savedList()->saveNow());
    }
    EXPECT_EQ(test::readWholeFile(listFile()), kept);
}

TEST_F(KeptListTest, AnUnreadableListIsMovedAsideAndSaidOnce) {
    std::ofstream(listFile(), std::ios::binary) << "{\"version\": 1, \"rows\": [{\"name\": ";
    {
        Application app({}, dataFolder());
        app.start();
        EXPECT_EQ(app.window()->超级列表框1->model()->rowCount(), 0);
        EXPECT_EQ(app.window()->编辑框2->text(), QStringLiteral("15"));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("list.json.bad"), std::string::npos) << messages[0];
        EXPECT_EQ(test::readWholeFile(listFile().string() + ".bad"), "{\"version\": 1, \"rows\": [{\"name\": ");
    }
    // The next start finds the list this session wrote at its end, and says nothing.
    messages.clear();
    Application again({}, dataFolder());
    again.start();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(readList());
}

} // namespace
} // namespace zd
