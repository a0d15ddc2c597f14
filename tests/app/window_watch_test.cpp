// The window's subscriptions: the settings file read and written from the
// window, the watch's rounds into each subscription's folder, and the tray.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/controls/InfoBox.h"
#include "app/subscriptions/SubscriptionBox.h"
#include "app/subscriptions/WindowSettingsFile.h"
#include "app/subscriptions/WindowWatch.h"
#include "core/BatchRun.h"
#include "core/QtText.h"
#include "core/SavedList.h"
#include "core/SettingsFile.h"
#include "core/WatchRounds.h"
#include "text/Codec.h"

#include "support/BatchRunProbe.h"
#include "support/FakeSite.h"
#include "support/QtEnvironment.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace zd {
namespace {

using test::waitFor;

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

QMessageBox* shownBox(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QString::fromUtf8(name) && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    return nullptr;
}

class WindowWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousBox_ = InfoBox::setHandler([this](const Text& message) { messages.push_back(cp936ToUtf8(message)); });
    }
    void TearDown() override {
        app.reset();
        InfoBox::setHandler(previousBox_);
    }

    void writeSettings(const std::string& text) const {
        std::filesystem::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile(), std::ios::binary) << text;
    }
    std::filesystem::path settingsFile() const { return data.path() / "config" / "zarvo-dl.conf"; }

    void start(bool trayAvailable, bool minimized = false) {
        app.reset(); // the kept list is one window's at a time
        app = std::make_unique<Application>(QStringList{}, QString::fromStdString(data.path().string()),
                                            pathToQString(settingsFile()));
        app->setTrayAvailable(trayAvailable);
        app->setStartMinimized(minimized);
        app->start();
        window = app->window();
        watch = app->watch();
    }

    // A subscription's lines in the file.
    std::string subscription(const std::string& address, const std::filesystem::path& folder) const {
        return "[subscription]\naddress = " + address + "\nfolder = " + folder.string() + "/\n";
    }

    test::TempFolder data, saves;
    std::vector<std::string> messages;
    std::unique_ptr<Application> app;
    MainWindow* window = nullptr;
    WindowWatch* watch = nullptr;

private:
    InfoBox::Handler previousBox_;
};

// What the file gives stands over the kept list, and a change of a box is
// written into the file, its subscriptions kept.
TEST_F(WindowWatchTest, TheFileStandsOverTheKeptListAndABoxChangeLandsInIt) {
    SavedBatch kept;
    kept.settings.intervalSeconds = TypedSeconds::typed("9");
    kept.settings.parallel = 2;
    std::ofstream(data.path() / "list.json", std::ios::binary) << savedBatchJson(kept).toStdString();
    writeSettings("interval = 12\nwatch-minutes = 30\nanalyze = yes\nskip-duplicates = yes\n" +
                  subscription("http://127.0.0.1:1/sort/c1/1.html", saves.path() / "c1"));
    start(true);

    EXPECT_EQ(window->编辑框2->text(), QStringLiteral("12")) << "the file's";
    EXPECT_TRUE(window->分析节拍调性框->isChecked()) << "the file's";
    EXPECT_TRUE(app->batchRun()->currentSettings().skipDuplicates) << "no control shows it: the file's all the same";
    EXPECT_EQ(window->同时下载框->value(), 2) << "the kept list's, the file names none";
    EXPECT_EQ(window->检查间隔框->value(), 30);
    EXPECT_EQ(window->订阅框->订阅列表->rowCount(), 1);
    EXPECT_TRUE(messages.empty());

    window->编辑框3->setText(QStringLiteral("45"));
    window->检查间隔框->setValue(90);
    ASSERT_TRUE(waitFor([&] {
        const FileSettings file = readSettingsFile(settingsFile()).settings;
        return file.watchdogSeconds == 45 && file.watchMinutes == 90;
    }));
    const SettingsFileRead read = readSettingsFile(settingsFile());
    EXPECT_TRUE(read.clean()) << read.firstProblem(settingsFile());
    EXPECT_EQ(read.settings.intervalSeconds, 12);
    EXPECT_EQ(read.settings.analyze, true);
    EXPECT_EQ(read.settings.skipDuplicates, true);
    ASSERT_EQ(read.settings.subscriptions.size(), 1u);
    EXPECT_EQ(read.settings.subscriptions[0].address, "http://127.0.0.1:1/sort/c1/1.html");

    // The file is the one place to change what no control shows: the window's runs follow it.
    ASSERT_FALSE(editSettingsFile(settingsFile(), [](FileSettings& file) {
        file.skipDuplicates = false;
        return true;
    }));
    EXPECT_TRUE(waitFor([&] { return !app->batchRun()->currentSettings().skipDuplicates; }));
}

// A line the program cannot take is told once with its line; the other lines
// count, and nothing the window does rewrites the file.
TEST_F(WindowWatchTest, AFaultyFileIsToldOnceAndNeverWritten) {
    writeSettings("interval = 12\nno setting here\n");
    const std::string before = fileBytes(settingsFile());
    start(true);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("zarvo-dl.conf:2"), std::string::npos) << messages[0];
    EXPECT_EQ(window->编辑框2->text(), QStringLiteral("12"));

    window->编辑框3->setText(QStringLiteral("45"));
    app->settingsFile()->writeNow();
    window->订阅框->订阅目录框->setText(pathToQString(saves.path() / "x"));
    window->订阅框->添加按钮->click();
    EXPECT_FALSE(window->订阅框->订阅说明->text().isEmpty()) << "the box says the subscription was not kept";
    EXPECT_EQ(fileBytes(settingsFile()), before);
    EXPECT_EQ(messages.size(), 1u);
}

// 添加当前地址 takes the main window's address into a folder named after the
// category, read off the window's thread; a subscription another program
// adds to the file shows up too.
TEST_F(WindowWatchTest, AddingTheCurrentAddressAndAnotherProgramsSubscriptionShowInTheBox) {
    test::FakeSite site;
    site.addCategoryPage("/sort/c1/1.html", {{"1", "a1"}});
    const std::string address = site.address("/sort/c1/1.html");
    start(true);
    window->编辑框5->setText(QString::fromStdString(saves.folderText()));
    window->编辑框1->setText(QString::fromStdString(address));

    window->订阅按钮->click();
    SubscriptionBox* box = window->订阅框;
    ASSERT_TRUE(waitFor([&] { return !box->订阅目录框->text().isEmpty(); }, 60000));
    const std::filesystem::path folder =
        subscriptionFolder(saves.path().string() + "/", readCategoryTitle(address, {}), address);
    EXPECT_EQ(box->订阅目录框->text(), pathToQString(folder));
    box->添加按钮->click();
    ASSERT_EQ(box->订阅列表->rowCount(), 1);
    std::vector<Subscription> kept = readSettingsFile(settingsFile()).settings.subscriptions;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].address, address);
    EXPECT_EQ(kept[0].folder, folder);

    // The command line's --subscribe, meanwhile.
    ASSERT_FALSE(editSettingsFile(settingsFile(), [&](FileSettings& file) {
        file.subscriptions.push_back({site.address("/sort/c2/1.html"), saves.path() / "c2/", false, false});
        return true;
    }));
    EXPECT_TRUE(waitFor([&] { return box->订阅列表->rowCount() == 2; }));
}

// Started minimised, the window waits in the tray, or minimised where there is none.
TEST_F(WindowWatchTest, StartingMinimisedGoesToTheTrayOrTheTaskBar) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        start(tray, true);
        EXPECT_EQ(watch->trayIcon() != nullptr, tray);
        if (tray) {
            EXPECT_FALSE(window->isVisible());
            watch->显示窗口->trigger();
            EXPECT_TRUE(window->isVisible());
        } else {
            EXPECT_TRUE(waitFor([&] { return window->isMinimized(); }));
        }
    }
    EXPECT_TRUE(messages.empty());
}

class TrayTest : public WindowWatchTest {
protected:
    // One subscription whose page is not there: a round is over in a moment,
    // and only 立即检查 and 继续 start one before the long period is out.
    void startWatching(bool trayAvailable) {
        writeSettings("auto-check = yes\n" + subscription(site.address("/sort/none/1.html"), saves.path() / "none"));
        start(trayAvailable);
        QObject::connect(watch, &WindowWatch::roundEnded, [this] { ++rounds; });
        ASSERT_TRUE(waitFor([&] { return rounds == 1 && !watch->inRound(); }, 60000));
    }

    test::ScopedEnvironment longPeriod{
        std::vector<std::pair<std::string, std::string>>{{"ZD_WATCH_PERIOD_MS", "600000"}}};
    test::FakeSite site;
    int rounds = 0;
};

TEST_F(TrayTest, TheMenuChecksNowPausesResumesAndShowsTheWindow) {
    startWatching(true);
    ASSERT_NE(watch->trayIcon(), nullptr);
    EXPECT_TRUE(watch->状态行->text().startsWith(QStringLiteral("等待到 "))) << watch->状态行->text().toStdString();
    EXPECT_TRUE(window->订阅状态->text().startsWith(QStringLiteral("下次检查 ")));

    watch->立即检查->trigger();
    ASSERT_TRUE(waitFor([&] { return rounds == 2; }, 60000));

    watch->暂停->trigger();
    EXPECT_TRUE(watch->paused());
    EXPECT_EQ(watch->暂停->text(), QStringLiteral("继续"));
    EXPECT_EQ(window->订阅状态->text(), QStringLiteral("已暂停"));
    EXPECT_EQ(watch->状态行->text(), QStringLiteral("已暂停"));
    watch->暂停->trigger();
    EXPECT_FALSE(watch->paused());
    EXPECT_EQ(watch->暂停->text(), QStringLiteral("暂停"));
    ASSERT_TRUE(waitFor([&] { return rounds == 3; }, 60000)) << "继续 starts with a round";

    // Closing hides the window to the tray, said once.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->自动检查框->isChecked());
    QMessageBox* told = shownBox("托盘提示框");
    ASSERT_NE(told, nullptr);
    told->checkBox()->setChecked(true);
    told->accept();
    watch->显示窗口->trigger();
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(shownBox("托盘提示框"), nullptr) << "said once";
}

// Without a tray, closing while the watch is on asks: minimised and watching, or quit.
TEST_F(TrayTest, WithoutATrayClosingAsks) {
    startWatching(false);
    EXPECT_EQ(watch->trayIcon(), nullptr);
    window->close();
    EXPECT_TRUE(window->isVisible());
    QMessageBox* ask = shownBox("关闭询问框");
    ASSERT_NE(ask, nullptr);
    ask->findChild<QPushButton*>(QStringLiteral("继续检查按钮"))->click();
    EXPECT_TRUE(waitFor([&] { return window->isMinimized(); }));
    EXPECT_TRUE(window->自动检查框->isChecked());

    window->showNormal();
    window->close();
    ask = shownBox("关闭询问框");
    ASSERT_NE(ask, nullptr);
    ask->findChild<QPushButton*>(QStringLiteral("退出按钮"))->click();
    EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
}

// Two subscriptions into two folders: the first round takes both categories,
// the second only what was added to each since, every file byte-exact.
TEST_F(WindowWatchTest, RoundsTakeOnlyTheNewTracksOfEachSubscriptionIntoItsFolder) {
    test::ScopedEnvironment shortPeriod(
        std::vector<std::pair<std::string, std::string>>{{"ZD_WATCH_PERIOD_MS", "1500"}});
    test::FakeSite site;
    struct Category {
        std::string path;
        std::filesystem::path folder;
        std::vector<test::Track> tracks;
    };
    Category categories[] = {{"/sort/c1/1.html", saves.path() / "one", {}},
                             {"/sort/c2/1.html", saves.path() / "two", {}}};
    // Each track's media differs from every other's, in size and bytes.
    const auto media = [](int id) { return test::mediaBytes(20000 + static_cast<size_t>(id) * 1000, id); };
    int next = 1;
    const auto addTrack = [&](Category& category) {
        const int id = next++;
        const std::string name = std::to_string(id);
        category.tracks.push_back({name, "t" + name});
        test::addTrackPage(site, name, site.address("/media/" + name + ".mp4"), 100);
        test::addMedia(site, "/media/" + name + ".mp4", media(id));
        site.addCategoryPage(category.path, category.tracks);
    };
    addTrack(categories[0]);
    addTrack(categories[0]);
    addTrack(categories[1]);
    // The fast mode: each track starts once the one before is done.
    std::string text = "fast = yes\ninterval = 30\n";
    for (const Category& category : categories)
        text += subscription(site.address(category.path), category.folder);
    writeSettings(text);
    start(true);
    test::BatchRunProbe::warmUp(*app->batchRun());
    std::vector<RoundReport> rounds;
    QObject::connect(watch, &WindowWatch::roundEnded,
                     [&rounds](const RoundReport& report) { rounds.push_back(report); });
    window->自动检查框->setChecked(true);

    const auto filesExact = [&] {
        for (const Category& category : categories)
            for (const test::Track& track : category.tracks)
                if (fileBytes(category.folder / (track.name + ".mp4")) != media(std::stoi(track.id)))
                    return false;
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return !rounds.empty(); }, 180000));
    EXPECT_EQ(rounds.front().complete, 3);
    EXPECT_TRUE(filesExact());

    addTrack(categories[0]);
    addTrack(categories[1]);
    const size_t before = rounds.size();
    ASSERT_TRUE(waitFor([&] { return rounds.size() > before && rounds.back().complete > 0; }, 180000));
    EXPECT_EQ(rounds.back().complete, 2);
    EXPECT_TRUE(filesExact());
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ(site.requestsTo("/media/" + std::to_string(id) + ".mp4").size(), 1u) << "track " << id;
    EXPECT_FALSE(std::filesystem::exists(categories[1].folder / "t1.mp4")) << "nothing in the other folder";
    EXPECT_TRUE(messages.empty()) << messages.front();
}

} // namespace
} // namespace zd
