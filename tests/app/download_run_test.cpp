// The window driven end to end against the fake site: extraction, a run with
// the real browser reading script-filled track pages, downloads with
// progress, stop and resume, the watchdog, row deletion and exit mid-run.

#include "app/Application.h"
#include "app/controls/InfoBox.h"
#include "app/MainWindow.h"
#include "app/controls/TrackList.h"
#include "core/BatchRun.h"
#include "core/QtText.h"
#include "extract/RowState.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include "support/BatchRunProbe.h"
#include "support/FakeSite.h"
#include "support/FaultServer.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

namespace zd {
namespace {

using test::FakeSite;
using test::waitFor;

class DownloadRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousBox_ = InfoBox::setHandler([this](const Text& message) { messages.push_back(cp936ToUtf8(message)); });
        app = std::make_unique<Application>(QStringList{}, QString::fromStdString(data.path().string()));
        app->start();
        window = app->window();
        window->编辑框5->setText(QString::fromStdString(saveFolder.folderText()));
        QObject::connect(app->batchRun(), &BatchRun::runEnded, [this] { ++ended; });
        QObject::connect(app->batchRun(), &BatchRun::runningChanged, [this](bool on) { running.push_back(on); });
        test::BatchRunProbe::warmUp(*app->batchRun());
    }
    void TearDown() override {
        app.reset();
        InfoBox::setHandler(previousBox_);
    }

    // A category page of tracks whose pages point at the given media addresses.
    void serveTracks(const std::vector<std::pair<std::string, std::string>>& nameAndMedia) {
        std::vector<test::Track> tracks;
        int id = 1;
        for (const auto& [name, media] : nameAndMedia) {
            const std::string trackId = std::to_string(id++);
            tracks.push_back({trackId, utf8ToCp936(name)});
            test::addTrackPage(site, trackId, media, 100);
        }
        site.addCategoryPage("/sort/c1/1.html", tracks);
    }

    // Clicks 提取数据 and waits for the pages, which are fetched off the UI thread.
    void extract() {
        window->编辑框1->setText(QString::fromStdString(site.address("/sort/c1/1.html")));
        window->按钮2->click();
        ASSERT_TRUE(waitFor([&] { return !app->batchRun()->extracting(); }, 60000));
    }

    std::string state(int row) const {
        return cp936ToUtf8(app->batchRun()->tracks().cellText(row, TrackTable::stateColumn));
    }
    bool settled(int row) const {
        const std::optional<RowState> s = app->batchRun()->tracks().state(row);
        return s == RowState::complete || s == RowState::failed;
    }
    std::filesystem::path savedFile(const std::string& utf8Name) const {
        return saveFolder.path() / (utf8Name + ".mp4");
    }

    FakeSite site;
    test::TempFolder data, saveFolder;
    std::unique_ptr<Application> app;
    MainWindow* window = nullptr;
    std::vector<std::string> messages;
    int ended = 0;             // runEnded so far
    std::vector<bool> running; // runningChanged so far

private:
    InfoBox::Handler previousBox_;
};

TEST_F(DownloadRunTest, ExtractionFillsTheListAndIdentifiesTheBrowserAsATablet) {
    serveTracks({{"一号", "http://m.example/1.mp4"}, {"二号", "http://m.example/2.mp4"}});
    // A list whose run had got as far as its sixth row.
    std::vector<TrackRecord> kept(6);
    for (size_t row = 0; row < kept.size(); ++row) {
        kept[row].name = "k" + std::to_string(row);
        kept[row].state = row < 5 ? RowState::complete : RowState::waiting;
    }
    app->batchRun()->restoreRows(std::move(kept), 5);
    ASSERT_EQ(app->batchRun()->currentRow(), 5);
    extract();

    ASSERT_EQ(window->超级列表框1->model()->rowCount(), 2);
    EXPECT_EQ(cp936ToUtf8(app->batchRun()->tracks().cellText(1, TrackTable::nameColumn)), "二号");
    EXPECT_EQ(app->batchRun()->tracks().cellText(1, TrackTable::linkColumn), site.address("/play/2.html"));
    EXPECT_EQ(state(0), "等待下载");
    EXPECT_EQ(app->batchRun()->currentRow(), 0); // a new list starts from its first row
    // The browser keeps the identification without its leading blank.
    EXPECT_EQ(test::BatchRunProbe::page(*app->batchRun())->profile()->httpUserAgent(),
              toQString(tabletUserAgent).trimmed());

    // A refused address leaves the list as it was: nothing is emptied before the address is checked.
    window->编辑框1->setText(QStringLiteral("1"));
    window->按钮2->click();
    EXPECT_EQ(window->超级列表框1->model()->rowCount(), 2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "请选择需要提取的文本路径！");

    // A page of a range that could not be read is said in a box, with its address.
    messages.clear();
    window->编辑框1->setText(QString::fromStdString(site.address("/sort/c1/[1-2].html")));
    window->按钮2->click();
    ASSERT_TRUE(waitFor([&] { return !app->batchRun()->extracting(); }, 60000));
    EXPECT_EQ(window->超级列表框1->model()->rowCount(), 2);
    EXPECT_EQ(messages, std::vector<std::string>{site.address("/sort/c1/2.html") + "：无法读取分类页面（HTTP 404）"});
}

TEST_F(DownloadRunTest, RunDownloadsEveryRowWithProgressAndTheSitesHeaders) {
    const std::string first = test::mediaBytes(2 * 1024 * 1024, 1), second = test::mediaBytes(70000, 2);
    test::addMedia(site, "/media/1.mp4", first);
    test::addMedia(site, "/media/2.mp4", second);
    site.addRaw("/media/3.mp4", "<html>no such track</html>", "text/html", 404);
    serveTracks({{"慢摇 A/B", site.address("/media/1.mp4")},
                 {"串烧", site.address("/media/2.mp4")},
                 {"不存在", site.address("/media/3.mp4")}});
    extract();
    // The window keeps its native window all through the run: it is never
    // torn down and made anew, which a user would see as a flash.
    const WId nativeWindow = window->winId();
    window->编辑框2->setText(QStringLiteral("5"));
    window->按钮1->click();

    EXPECT_FALSE(window->按钮1->isEnabled());
    // The message follows a moment for the first page, during which the window goes on.
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), "正在加载下载器并缓冲任务,间隔:5秒,开始下载！");
    ASSERT_TRUE(waitFor([&] { return settled(0) && settled(1) && settled(2); }, 120000))
        << state(0) << " " << state(1) << " " << state(2);
    EXPECT_EQ(state(0), "下载完成");
    EXPECT_EQ(state(1), "下载完成");
    EXPECT_EQ(state(2), "下载错误");
    EXPECT_TRUE(waitFor([&] { return ended == 1; }, 30000)) << "the run does not end";
    EXPECT_EQ(app->batchRun()->currentRow(), 3);
    EXPECT_EQ(window->winId(), nativeWindow);

    EXPECT_EQ(test::readWholeFile(savedFile("慢摇 A_B")), first);
    EXPECT_EQ(test::readWholeFile(savedFile("串烧")), second);
    EXPECT_FALSE(std::filesystem::exists(savedFile("不存在")));
    EXPECT_EQ(window->进度条1->value(), 100);
    // The progress column keeps the size of each complete file; the state column only the state.
    EXPECT_EQ(cp936ToUtf8(app->batchRun()->tracks().cellText(0, TrackTable::progressColumn)), "2.0 MB");
    EXPECT_EQ(cp936ToUtf8(app->batchRun()->tracks().cellText(1, TrackTable::progressColumn)), "68.4 KB");
    EXPECT_EQ(app->batchRun()->tracks().cellText(2, TrackTable::progressColumn), "");
    EXPECT_TRUE(window->透明标签8->text().startsWith(QStringLiteral("剩余时间：")));

    const auto pages = site.requestsTo("/play/1.html");
    ASSERT_FALSE(pages.empty());
    EXPECT_NE(pages[0].header("User-Agent").find("iPad"), std::string::npos);
    const auto media = site.requestsTo("/media/2.mp4");
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].header("Connection"), "keep-alive");
    EXPECT_EQ(media[0].header("Range"), "bytes=0-");
    EXPECT_EQ(media[0].header("Accept"), "*/*");
    EXPECT_EQ(media[0].header("Referer"), site.root());
    EXPECT_EQ(media[0].header("User-Agent"), tabletUserAgent.substr(1)); // its blank follows the colon
}

TEST_F(DownloadRunTest, SecondsThatMakeNoUsableTimerAreRefusedWithAMessage) {
    serveTracks({{"一", site.address("/media/1.mp4")}});
    extract();
    struct Case {
        const char* interval;
        bool watchdog;
        const char* watchdogSeconds;
        const char* said;
    } cases[] = {
        {"0", false, "60", "下载间隔须为 1 到 86400 秒"},
        {"abc", false, "60", "下载间隔须为 1 到 86400 秒"},
        {"86401", false, "60", "下载间隔须为 1 到 86400 秒"},
        {"5", true, "0", "下载错误检测的时间须为 1 到 86400 秒"},
    };
    for (const Case& c : cases) {
        window->编辑框2->setText(QString::fromUtf8(c.interval));
        window->编辑框3->setText(QString::fromUtf8(c.watchdogSeconds));
        window->选择框1->setChecked(c.watchdog);
        messages.clear();
        window->按钮1->click();
        ASSERT_FALSE(messages.empty()) << c.interval;
        EXPECT_EQ(messages.back().rfind(c.said, 0), 0u) << messages.back();
        EXPECT_TRUE(window->按钮1->isEnabled()) << "no run started";
    }
    // Nothing was asked of the site: a page load would have come within this.
    QTest::qWait(500);
    EXPECT_TRUE(site.requestsTo("/play/1.html").empty());
}

TEST_F(DownloadRunTest, StopLetsTheCurrentTrackFinishAndStartResumesAtTheNextRow) {
    test::addMedia(site, "/media/1.mp4", test::mediaBytes(1000, 1));
    test::addMedia(site, "/media/2.mp4", test::mediaBytes(600000, 2), 300000);
    test::addMedia(site, "/media/3.mp4", test::mediaBytes(1000, 3));
    serveTracks({{"one", site.address("/media/1.mp4")},
                 {"two", site.address("/media/2.mp4")},
                 {"three", site.address("/media/3.mp4")}});
    extract();
    window->编辑框2->setText(QStringLiteral("4"));
    window->按钮1->click();
    ASSERT_TRUE(waitFor([&] { return state(1) == "正在下载"; }, 60000));
    window->按钮3->click();
    ASSERT_FALSE(running.empty());
    EXPECT_FALSE(running.back()) << "no further row is taken";
    EXPECT_TRUE(window->按钮1->isEnabled());
    EXPECT_EQ(messages.back(), "等待下载完当前舞曲后就会停止下载了.");

    ASSERT_TRUE(waitFor([&] { return settled(1); }, 60000));
    EXPECT_EQ(state(1), "下载完成");
    QTest::qWait(5000); // longer than an interval: no further row starts while stopped
    EXPECT_EQ(app->batchRun()->currentRow(), 1);
    EXPECT_EQ(state(2), "等待下载");

    window->按钮1->click(); // resumes with the row after the one the run stopped on
    ASSERT_TRUE(waitFor([&] { return settled(2); }, 60000));
    EXPECT_EQ(state(2), "下载完成");
    EXPECT_EQ(test::readWholeFile(savedFile("one")).size(), 1000u); // row 0 was not fetched again
    EXPECT_EQ(site.requestsTo("/media/1.mp4").size(), 1u);
}

TEST_F(DownloadRunTest, WatchdogFailsAStalledDownloadAndLeavesOnlyItsPartialFile) {
    test::FaultServer media;
    test::FaultResponse stalled;
    stalled.body = test::mediaBytes(200000, 3);
    stalled.stallAfter = 50000;
    media.route("/stall.mp4", stalled);
    serveTracks({{"stalls", media.address("/stall.mp4")}});
    extract();
    window->编辑框3->setText(QStringLiteral("1"));
    window->选择框1->click();
    ASSERT_TRUE(app->batchRun()->watchdogOn());
    window->编辑框2->setText(QStringLiteral("30"));
    window->按钮1->click();

    ASSERT_TRUE(waitFor([&] { return state(0) == "下载错误"; }, 60000)) << state(0);
    EXPECT_TRUE(waitFor([&] { return test::BatchRunProbe::threads(*app->batchRun()).runningCount() == 0; }, 30000));
    EXPECT_FALSE(std::filesystem::exists(savedFile("stalls")));
    // What arrived stays for a later run to continue from.
    EXPECT_EQ(test::readWholeFile(saveFolder.path() / "stalls.mp4.part"), stalled.body.substr(0, 50000));
    EXPECT_EQ(state(0), "下载错误");
}

TEST_F(DownloadRunTest, ADeletedRowTakesItsDownloadWithItAndAnotherRowIsNotTouched) {
    test::addMedia(site, "/media/1.mp4", test::mediaBytes(500000, 1), 500000);
    serveTracks({{"one", site.address("/media/1.mp4")}, {"two", "http://127.0.0.1:9/none.mp4"}});
    extract();
    window->编辑框2->setText(QStringLiteral("600")); // no tick within the test: only row 0 is worked on
    window->按钮1->click();
    ASSERT_TRUE(waitFor([&] { return state(0) == "正在下载"; }, 60000));

    window->超级列表框1->selectRow(0);
    window->删除选中->trigger();
    ASSERT_EQ(window->超级列表框1->model()->rowCount(), 1);
    ASSERT_TRUE(waitFor([&] { return test::BatchRunProbe::threads(*app->batchRun()).runningCount() == 0; }, 60000));
    QTest::qWait(100); // let the outcome's queued call arrive
    EXPECT_EQ(state(0), "等待下载") << "the old download wrote into the row that moved up";
    EXPECT_EQ(test::readWholeFile(savedFile("one")).size(), 500000u);
}

TEST_F(DownloadRunTest, ClosingMidDownloadCancelsAndLeavesNoCompleteLookingFile) {
    test::addMedia(site, "/media/1.mp4", test::mediaBytes(4 * 1024 * 1024, 1), 200000);
    serveTracks({{"slow", site.address("/media/1.mp4")}});
    extract();
    window->编辑框2->setText(QStringLiteral("30"));
    window->按钮1->click();
    ASSERT_TRUE(waitFor([&] { return state(0) == "正在下载"; }, 60000));
    // While it downloads, the progress column shows percent, sizes and speed.
    std::string progress;
    EXPECT_TRUE(waitFor([&] {
        progress = cp936ToUtf8(app->batchRun()->tracks().cellText(0, TrackTable::progressColumn));
        return progress.find("/4.0 MB  ") != std::string::npos && progress.find("KB/s") != std::string::npos;
    })) << progress;

    app.reset(); // the window closes; the transfer is cancelled and its thread joined
    EXPECT_FALSE(std::filesystem::exists(savedFile("slow")));
    // The partial file stays to be continued: it holds the start of the media and no more.
    const std::string partial = test::readWholeFile(saveFolder.path() / "slow.mp4.part");
    EXPECT_EQ(partial, test::mediaBytes(4 * 1024 * 1024, 1).substr(0, partial.size()));
}

TEST_F(DownloadRunTest, ClosingWhileAPageReadIsPendingIsSafe) {
    serveTracks({{"one", "http://127.0.0.1:9/none.mp4"}});
    extract();
    app->batchRun()->start();
    for (int i = 0; i < 5; ++i)
        test::BatchRunProbe::pollPage(*app->batchRun()); // one read goes out; the others find it pending
    app.reset();                                         // the run goes before the browser that still owes it an answer
    SUCCEED();
}

// A category page that answers only when released (or after 60 s). The handler shares the
// page's state, as the server's thread may still be answering after the test has ended.
class SlowPage {
public:
    explicit SlowPage(FakeSite& site, const std::string& pathPattern = "/sort/slow\\.html") {
        site.addHandler("GET", pathPattern, [state = state_](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(state->mutex);
            ++state->requests;
            state->released.wait_for(lock, std::chrono::seconds(60), [&] { return state->open; });
            response.set_content(FakeSite::categoryPageHtml({{"1", "a"}, {"2", "b"}}), "text/html");
        });
    }
    ~SlowPage() { release(); }
    void release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->released.notify_all();
    }
    int requests() {
        std::lock_guard lock(state_->mutex);
        return state_->requests;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        int requests = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(DownloadRunTest, TheWindowStaysAliveWhileASlowCategoryPageLoads) {
    SlowPage page(site);
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(10);

    window->编辑框1->setText(QString::fromStdString(site.address("/sort/slow.html")));
    window->按钮2->click();
    ASSERT_TRUE(waitFor([&] { return page.requests() == 1; }, 30000));
    EXPECT_TRUE(app->batchRun()->extracting());
    EXPECT_FALSE(window->按钮2->isEnabled());
    // The window's own timers go on while the page is on its way.
    const int before = ticks;
    EXPECT_TRUE(waitFor([&] { return ticks >= before + 20; }, 30000));
    window->按钮2->click();        // disabled: nothing happens
    emit window->extractClicked(); // and a second request is refused even so
    page.release();
    ASSERT_TRUE(waitFor([&] { return !app->batchRun()->extracting(); }, 60000));
    EXPECT_EQ(page.requests(), 1);
    EXPECT_EQ(window->超级列表框1->model()->rowCount(), 2);
    EXPECT_TRUE(window->按钮2->isEnabled());
}

TEST_F(DownloadRunTest, EmptyingTheListDuringAFetchAbandonsIt) {
    // The first page has come, the second is on its way.
    site.addCategoryPage("/sort/r/1.html", {{"7", "x"}, {"8", "y"}});
    SlowPage page(site, "/sort/r/2\\.html");
    window->编辑框1->setText(QString::fromStdString(site.address("/sort/r/[1-2].html")));
    window->按钮2->click();
    ASSERT_TRUE(waitFor([&] { return page.requests() == 1; }, 30000));
    window->删除全部->trigger();
    page.release();
    ASSERT_TRUE(waitFor([&] { return !app->batchRun()->extracting(); }, 60000));
    EXPECT_EQ(window->超级列表框1->model()->rowCount(), 0) << "the rows found do not come back";
    EXPECT_TRUE(window->按钮2->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DownloadRunTest, ClosingDuringAFetchAbandonsIt) {
    SlowPage page(site);
    window->编辑框1->setText(QString::fromStdString(site.address("/sort/slow.html")));
    window->按钮2->click();
    ASSERT_TRUE(waitFor([&] { return page.requests() == 1; }, 30000));
    app.reset(); // returns once the fetch is abandoned and its thread joined
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace zd
