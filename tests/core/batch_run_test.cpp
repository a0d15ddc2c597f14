// The run core on its own, with no window: extraction over several category
// pages, and a whole batch driven through its operations and followed by its
// signals, as the command line drives it.

#include "core/BatchRun.h"
#include "extract/RowStates.h"
#include "text/Codec.h"

#include "support/FakeSite.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace zd {
namespace {

using test::waitFor;

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        run.settings().saveFolder = saveFolder.folderText();
        run.settings().intervalSeconds = "3";
        QObject::connect(&run, &BatchRun::message, [this](const Text& text) { messages.push_back(cp936ToUtf8(text)); });
        // The browser's first start is slow; it should not eat into a row's interval.
        QSignalSpy loaded(run.page(), &QWebEnginePage::loadFinished);
        run.page()->load(QUrl(QStringLiteral("about:blank")));
        waitFor([&] { return loaded.count() > 0; }, 60000);
    }

    std::string cell(int row, int column) const { return cp936ToUtf8(run.tracks().cellText(row, column)); }

    test::FakeSite site;
    test::TempFolder saveFolder;
    BatchRun run;
    std::vector<std::string> messages;
};

TEST_F(BatchRunTest, ARangeOfPagesBecomesOneListWithoutRepeatedTracks) {
    site.addCategoryPage("/sort/c1/1.html", {{"1", utf8ToCp936("一")}, {"2", utf8ToCp936("二")}});
    site.addCategoryPage("/sort/c1/2.html", {{"2", utf8ToCp936("二")}, {"3", utf8ToCp936("三")}});
    // Page 3 is missing: it adds nothing, and says it could not be fetched.
    const auto pages = run.extract(site.address("/sort/c1/[1-3].html"));

    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[0].fetched());
    EXPECT_EQ(pages[0].rows, 2);
    EXPECT_EQ(pages[1].rows, 1);
    EXPECT_FALSE(pages[2].fetched());
    EXPECT_EQ(pages[2].httpStatus, 404);
    EXPECT_EQ(pages[2].address, site.address("/sort/c1/3.html"));
    ASSERT_EQ(run.tracks().rowCount(), 3);
    const char* names[] = {"一", "二", "三"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(row, TrackTable::numberColumn), std::to_string(row + 1));
        EXPECT_EQ(cell(row, TrackTable::nameColumn), names[row]);
        EXPECT_EQ(cell(row, TrackTable::stateColumn), "等待下载");
        EXPECT_EQ(run.tracks().record(row)->siteRoot, site.root());
    }
    EXPECT_EQ(cell(2, TrackTable::linkColumn), site.address("/play/3.html"));
    EXPECT_TRUE(messages.empty());

    run.extract("http://h/sort/[3-1].html");
    EXPECT_EQ(run.tracks().rowCount(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("分类页面地址有误：", 0), 0u) << messages[0];
}

TEST_F(BatchRunTest, ABatchRunsToItsEndThroughTheOperationsAndSignals) {
    // The failing row comes first: it is over long before the tick passes it,
    // and the good row then has a whole interval to start.
    test::addTrackPage(site, "1", site.address("/media/missing.mp4"), 100);
    test::addMedia(site, "/media/2.mp4", test::mediaBytes(300000, 1));
    test::addTrackPage(site, "2", site.address("/media/2.mp4"), 100);
    site.addCategoryPage("/sort/c1/1.html", {{"1", utf8ToCp936("坏")}, {"2", utf8ToCp936("好")}});
    run.settings().intervalSeconds = "6";
    run.extract(site.address("/sort/c1/1.html"));
    ASSERT_EQ(run.tracks().rowCount(), 2);

    std::vector<std::string> started;
    std::map<qint64, bool> finished;
    bool ended = false, running = false;
    int progressReports = 0;
    QObject::connect(&run, &BatchRun::rowStarted,
                     [&](qint64, const Text& name) { started.push_back(cp936ToUtf8(name)); });
    QObject::connect(&run, &BatchRun::progressed, [&](qint64, const ProgressView&) { ++progressReports; });
    QObject::connect(&run, &BatchRun::rowFinished, [&](qint64 id, bool ok) { finished[id] = ok; });
    QObject::connect(&run, &BatchRun::runEnded, [&] { ended = true; });
    QObject::connect(&run, &BatchRun::runningChanged, [&](bool now) { running = now; });

    run.start();
    EXPECT_TRUE(running);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "正在加载下载器并缓冲任务,间隔:6秒,开始下载！");
    ASSERT_TRUE(waitFor([&] { return ended && finished.size() == 2; }, 120000));

    EXPECT_EQ(started, (std::vector<std::string>{"坏", "好"}));
    EXPECT_FALSE(finished[run.tracks().rowId(0)]);
    EXPECT_TRUE(finished[run.tracks().rowId(1)]);
    EXPECT_GE(progressReports, 1);
    EXPECT_EQ(cell(0, TrackTable::stateColumn), "下载错误");
    EXPECT_EQ(cell(1, TrackTable::stateColumn), "下载完成");
    EXPECT_EQ(run.tracks().record(1)->received, 300000);
    EXPECT_EQ(std::filesystem::file_size(saveFolder.path() / "好.mp4"), 300000u);
    EXPECT_FALSE(std::filesystem::exists(saveFolder.path() / "坏.mp4"));
    EXPECT_FALSE(run.时钟3->isRunning());
}

} // namespace
} // namespace zd
