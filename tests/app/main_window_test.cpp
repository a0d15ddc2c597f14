/*
 * Checks the main window built over a BatchRun: the object names, texts, geometry and accessible
 * names of its controls, the track list's columns and menu, the signals its buttons emit, and how
 * the list's menu and double click act on complete rows. MainWindowTest owns a BatchRun and a
 * MainWindow built over it. Since run is declared first, it is constructed before the window and
 * destroyed after it. Controls are looked up by object name, so each test also pins those names.
 * TrackMenuTest adds a save folder that holds the first row's file, a URL opener that records
 * instead of opening, and an InfoBox handler that collects messages; it restores the previous
 * handler afterwards.
 */
#include "app/MainWindow.h"
#include "app/WindowSettings.h"
#include "app/controls/InfoBox.h"
#include "app/controls/RowCountEdit.h"
#include "app/controls/TrackList.h"
#include "core/BatchRun.h"
#include "core/KeptSettings.h"
#include "core/QtText.h"
#include "core/threads/PeriodTimer.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include "support/BatchRunProbe.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace zd {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // Searches the whole widget tree below the window by UTF-8 object name and yields nullptr when
    // no control has that name. The tests assert that before using the result.
    template <class Control> Control* find(const char* name) {
        return window.findChild<Control*>(QString::fromUtf8(name));
    }

    // Rows put back as from a kept list, the first `done` of them complete, and
    // the run's cursor on currentRow.
    void addRows(std::initializer_list<const char*> names, int done, int32_t currentRow) {
        // For example, addRows({"a","b","c"}, 1, 1) makes a complete and b and c waiting, and puts
        // the cursor on b.
        std::vector<TrackRecord> rows;
        for (const char* name : names) {
            TrackRecord record;
            record.number = "0";
            record.name = name;
            record.state = static_cast<int>(rows.size()) < done ? RowState::complete : RowState::waiting;
            rows.push_back(record);
        }
        run.restoreRows(std::move(rows), currentRow);
        // restoreRows must keep the cursor it is given. Later expectations about currentRow start
        // from this.
        ASSERT_EQ(run.currentRow(), currentRow);
    }

    BatchRun run;
    MainWindow window{run};
};

TEST_F(MainWindowTest, ControlsStartWithTheirTexts) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("zarvo苇歌音乐网 - 分类批量下载 - 岩舟工作室 www.yanzhou.example"));

    const std::pair<const char*, QString> edits[] = {
        {"编辑框1", "http://www.zarvo.example/sort/c1/1.html"},
        {"编辑框4", "30"},
        {"编辑框5", QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + "/DJ/"},
        {"编辑框2", "15"},
        {"编辑框3", "60"},
    };
    for (const auto& [name, text] : edits) {
        auto* control = find<QLineEdit>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->text(), text) << name;
    }

    const std::pair<const char*, QString> labels[] = {
        {"标签1", "轮回分类页面地址："},
        {"标签9", "获取       行舞曲"},
        {"标签8", "保存目录："},
        {"透明标签1", "下载间隔："},
        {"透明标签2", "秒"},
        {"透明标签3", "秒"},
        {"标签7", "当前正在下载舞曲(名称)："},
        {"透明标签8", "进度"},
    };
    for (const auto& [name, text] : labels) {
        auto* control = find<QLabel>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->text(), text) << name;
    }

    const std::pair<const char*, QString> buttons[] = {
        {"按钮2", "提取数据"}, {"按钮8", "选择目录"}, {"按钮1", "开始下载"}, {"按钮3", "停止下载"}};
    for (const auto& [name, text] : buttons) {
        auto* control = find<QPushButton>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->text(), text) << name;
        EXPECT_TRUE(control->isEnabled()) << name;
    }

    auto* watchdog = find<QCheckBox>("选择框1");
    ASSERT_NE(watchdog, nullptr);
    EXPECT_EQ(watchdog->text(), QStringLiteral("开启下载错误检测"));
    EXPECT_FALSE(watchdog->isChecked());

    auto* progress = find<QProgressBar>("进度条1");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_EQ(progress->value(), 0);

    EXPECT_EQ(find<QGroupBox>("分组框3")->title(), QStringLiteral("软件设置"));
    EXPECT_EQ(find<QGroupBox>("分组框4")->title(), QStringLiteral("下载区域"));

    // These timers are children of the run, not of the window. Each starts with period 0 and stops
    // until a run sets it going.
    for (const char* name : {"苇歌时钟", "时钟5", "时钟3"}) {
        auto* timer = run.findChild<PeriodTimer*>(QString::fromUtf8(name));
        ASSERT_NE(timer, nullptr) << name;
        EXPECT_EQ(timer->period(), 0) << name;
        EXPECT_FALSE(timer->isRunning()) << name;
    }
}

TEST_F(MainWindowTest, TrackListStartsEmptyWithItsColumns) {
    auto* list = find<TrackList>("超级列表框1");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), 0);
    const struct {
        QString header;
        int width;
        Qt::Alignment alignment;
    } columns[] = {{"舞曲序号", 60, Qt::AlignLeft},     {"舞曲名称[右键可删除选中舞曲]", 225, Qt::AlignHCenter},
                   {"舞曲链接", 131, Qt::AlignHCenter}, {"状态", 80, Qt::AlignHCenter},
                   {"进度", 170, Qt::AlignHCenter},     {"BPM", 50, Qt::AlignHCenter},
                   {"调性", 44, Qt::AlignHCenter}};
    ASSERT_EQ(list->model()->columnCount(), 7);
    int width = 0;
    for (int column = 0; column < 7; ++column) {
        width += columns[column].width;
        const QAbstractItemModel* table = list->model();
        EXPECT_EQ(table->headerData(column, Qt::Horizontal).toString(), columns[column].header);
        EXPECT_EQ(list->columnWidth(column), columns[column].width);
        const auto alignment = table->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Only the horizontal part of the header's alignment is compared, so any vertical flag in
        // that role does not matter.
        EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask, columns[column].alignment);
    }
    // 60+225+131+80+170+50+44 = 760.
    EXPECT_EQ(width, 760) << "the columns fill the list as they always did";
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(list->isSortingEnabled());
}

TEST_F(MainWindowTest, HiddenMarkersHoldTheExtractionDefaultsByteExactly) {
    auto* markers = find<QGroupBox>("分组框1");
    ASSERT_NE(markers, nullptr);
    EXPECT_TRUE(markers->isHidden());
    EXPECT_EQ(markers->title(), QStringLiteral("取中间文本设置"));
    const std::pair<const char*, Text> texts[] = {
        {"链接前", "e'><A href="}, {"链接后", " target=zarvo title=\""}, {"名字前", "html\">"}, {"名字后", "\">"}};
    for (const auto& [name, text] : texts) {
        auto* control = find<QLineEdit>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->parentWidget(), markers) << name;
        // Compared as Text after fromQString rather than as QString, so the exact bytes of each
        // default are pinned.
        EXPECT_EQ(fromQString(control->text()), text) << name;
    }
}

TEST_F(MainWindowTest, WindowAndControlsSitWhereTheLayoutPutsThem) {
    // The original 448 and the subscriptions' strip below it.
    EXPECT_EQ(window.size(), QSize(778, 448 + 34));
    // Equal minimum and maximum sizes make the window fixed in size; together with the missing
    // maximize button, it cannot be enlarged.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);

    const struct {
        const char* name;
        const char* parent; // nullptr: the window itself
        QRect geometry;
    } places[] = {
        {"分组框2", nullptr, {2, 0, 775, 298}},
        {"按钮2", "分组框2", {680, 13, 88, 24}},
        {"编辑框4", "分组框2", {581, 16, 32, 16}},
        {"超级列表框1", "分组框2", {6, 44, 764, 248}},
        {"分组框3", nullptr, {2, 304, 776, 48}},
        {"编辑框5", "分组框3", {72, 18, 606, 20}},
        {"分组框4", nullptr, {2, 352, 776, 96}},
        {"透明标签8", "分组框4", {11, 68, 760, 18}},
        {"分组框1", nullptr, {784, 32, 192, 128}},
        {"分组框5", nullptr, {2, 448, 776, 34}},
        {"订阅按钮", "分组框5", {14, 6, 80, 22}},
        {"检查间隔框", "分组框5", {190, 7, 64, 20}},
        {"写入标签框", "网络设置框", {140, 144, 120, 20}},
        {"分析节拍调性框", "网络设置框", {268, 144, 120, 20}},
    };
    for (const auto& place : places) {
        auto* control = find<QWidget>(place.name);
        ASSERT_NE(control, nullptr) << place.name;
        EXPECT_EQ(control->geometry(), place.geometry) << place.name;
        // A null parent name stands for the window itself. Every other parent is looked up by
        // name, as the control was.
        QWidget* parent = place.parent ? find<QWidget>(place.parent) : &window;
        EXPECT_EQ(control->parentWidget(), parent) << place.name;
    }
    // The network box has had controls added to it: none lies on another, and all are inside it.
    const QWidgetList boxed = window.网络设置框->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (const QWidget* control : boxed) {
        EXPECT_TRUE(window.网络设置框->rect().contains(control->geometry())) << control->objectName().toStdString();
        for (const QWidget* other : boxed)
            EXPECT_TRUE(control == other || !control->geometry().intersects(other->geometry()))
                << control->objectName().toStdString() << " and " << other->objectName().toStdString();
    }
}

// The browser is a page of the run that no view shows: the window has no
// browser widget that could make it redraw itself.
TEST_F(MainWindowTest, HiddenBrowserIsAPageWithAProfileOfItsOwn) {
    // The page comes from the run through the probe. The checks below show the window has no
    // browser widget and holds no page.
    QWebEnginePage* page = test::BatchRunProbe::page(run);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("互联网浏览器1")), nullptr);
    EXPECT_TRUE(window.findChildren<QWebEnginePage*>().isEmpty());
    // A profile of its own keeps this browser's identification and storage apart from the default
    // profile.
    EXPECT_NE(page->profile(), QWebEngineProfile::defaultProfile());
    EXPECT_TRUE(page->url().isEmpty());
}

TEST_F(MainWindowTest, EditsAndListCarryTheirCaptionsForScreenReaders) {
    // The edit 编辑框3 takes the caption of the check box 选择框1, which it belongs with. The name of
    // 编辑框4 leaves out the spaces that 标签9 shows: "获取       行舞曲" becomes "获取行舞曲".
    const std::pair<const char*, QString> names[] = {
        {"编辑框1", "轮回分类页面地址："},
        {"编辑框4", "获取行舞曲"},
        {"编辑框5", "保存目录："},
        {"编辑框2", "下载间隔："},
        {"编辑框3", "开启下载错误检测"},
        {"选择框1", "开启下载错误检测"},
        {"超级列表框1", "舞曲列表"},
        {"按钮2", "提取数据"},
        {"按钮8", "选择目录"},
        {"按钮1", "开始下载"},
        {"按钮3", "停止下载"},
        {"跳过已下载框", "跳过已下载"},
        {"下完立即下一首框", "下完立即下一首"},
        {"同时下载框", "同时下载"},
        {"写入标签框", "写入标签"},
        {"分析节拍调性框", "分析节拍调性"},
    };
    for (const auto& [name, accessible] : names)
        EXPECT_EQ(find<QWidget>(name)->accessibleName(), accessible) << name;
    EXPECT_EQ(find<QLabel>("标签1")->buddy(), window.编辑框1);
}

TEST_F(MainWindowTest, ClicksAreForwardedAsSignals) {
    QSignalSpy extract(&window, &MainWindow::extractClicked);
    QSignalSpy start(&window, &MainWindow::startClicked);
    QSignalSpy stop(&window, &MainWindow::stopClicked);
    QSignalSpy chooseFolder(&window, &MainWindow::chooseFolderClicked);
    QSignalSpy watchdog(&window, &MainWindow::watchdogClicked);

    window.按钮2->click();
    window.按钮1->click();
    window.按钮3->click();
    window.按钮8->click();
    window.选择框1->click();

    EXPECT_EQ(extract.count(), 1);
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(stop.count(), 1);
    EXPECT_EQ(chooseFolder.count(), 1);
    ASSERT_EQ(watchdog.count(), 1);
    // watchdogClicked carries the state after the click. The box starts unticked, so one click
    // gives true.
    EXPECT_TRUE(watchdog.front().front().toBool()); // ticked afterwards
}

// Clicking a button takes the focus first, so the extraction reads the
// row count already rewritten.
TEST_F(MainWindowTest, ExtractClickSeesTheRewrittenRowCount) {
    // The window must be active so that focus really moves, both when it is set and when the mouse
    // is pressed.
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.编辑框4->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return window.编辑框4->hasFocus(); }));
    // A leading zero that only the rewrite on losing focus removes: inside the extractClicked
    // handler, "05" must already read "5".
    window.编辑框4->setText(QStringLiteral("05"));

    QString seen;
    QObject::connect(&window, &MainWindow::extractClicked, [&] { seen = window.编辑框4->text(); });
    // A real mouse click rather than click(), so the focus moves to the button as it does for a
    // user.
    QTest::mouseClick(window.按钮2, Qt::LeftButton);
    EXPECT_EQ(seen, QStringLiteral("5"));
}

TEST_F(MainWindowTest, MenuOffersDeleteSelectedDeleteAllAndRetryTheFailures) {
    const QList<QAction*> items = window.菜单->actions();
    // Five entries, with separators at positions 1 and 3.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("删除选中"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("删除全部"));
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(items[4]->text(), QStringLiteral("重试失败的舞曲"));
}

TEST_F(MainWindowTest, RightClickInTheListOpensTheMenu) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* viewport = window.超级列表框1->viewport();
    // This point lies below the rows, so the menu also opens on the empty part of the list.
    const QPoint emptyPart(100, 200);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, emptyPart, viewport->mapToGlobal(emptyPart));
    QCoreApplication::sendEvent(viewport, &rightClick);
    EXPECT_TRUE(test::waitFor([&] { return window.菜单->isVisible(); }));
    // Closed here so that the menu is not left open.
    window.菜单->close();
}

// The list's menu as a right click on a row shows it.
class TrackMenuTest : public MainWindowTest {
protected:
    void SetUp() override {
        // The save folder is set before the rows are added, and a.mp4 is written into it, so the
        // complete row "a" has a file that exists.
        run.settings().saveFolder = save.folderText();
        // The opener records each URL and returns opens, which lets a test make an open fail.
        window.setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return opens;
        });
        previousBox_ = InfoBox::setHandler([this](const Text& message) { messages.push_back(cp936ToUtf8(message)); });
        // a is complete, b is waiting, and the cursor is on b.
        addRows({"a", "b"}, 1, 1);
        std::ofstream(save.path() / "a.mp4") << "media";
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { InfoBox::setHandler(previousBox_); }

    QPoint centreOf(int row, int column) {
        // Uses the cell's visual rectangle, so the point follows the view's row order, also when
        // the list is sorted.
        return window.超级列表框1->visualRect(window.超级列表框1->model()->index(row, column)).center();
    }
    // As a person does it: a click, then the second press that makes it double.
    void doubleClick(int row, int column) {
        QWidget* viewport = window.超级列表框1->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(row, column));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, centreOf(row, column));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, centreOf(row, column));
    }
    // The menu's entries, after a right click on the row's name.
    QStringList rightClick(int row) {
        QWidget* viewport = window.超级列表框1->viewport();
        const QPoint at = centreOf(row, TrackTable::nameColumn);
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &rightClick);
        EXPECT_TRUE(test::waitFor([&] { return window.菜单->isVisible(); }));
        QStringList texts;
        for (const QAction* action : window.菜单->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        window.菜单->close();
        return texts;
    }

    test::TempFolder save;
    std::vector<QUrl> opened;
    bool opens = true;
    std::vector<std::string> messages;

private:
    InfoBox::Handler previousBox_;
};

TEST_F(TrackMenuTest, OnlyACompleteRowOffersToOpenItsFileAndFolder) {
    const QStringList plain = {"删除选中", "-", "删除全部", "-", "重试失败的舞曲"};
    // The entries it always had come first, so that the first one still deletes the row.
    const QStringList complete = plain + QStringList{"-", "打开文件", "打开所在文件夹"};
    EXPECT_EQ(rightClick(0), complete);
    // Opening the menu twice on the same row must not add the two entries again.
    EXPECT_EQ(rightClick(0), complete) << "offered once";
    EXPECT_EQ(rightClick(1), plain) << "waiting";
    EXPECT_EQ(rightClick(0), complete);
    window.删除全部->trigger();
    // After 删除全部, row 0 no longer exists, so only the plain entries remain.
    EXPECT_EQ(rightClick(0), plain) << "no row there";
}

TEST_F(TrackMenuTest, OpeningACompleteRowAsksForItsFileOrFolder) {
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString((save.path() / "a.mp4").string()));
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(save.path().string()));
    rightClick(0);
    window.打开文件->trigger();
    window.打开所在文件夹->trigger();
    EXPECT_EQ(opened, (std::vector<QUrl>{file, folder}));

    // A double click opens the file, but on the number it edits the number, as it always did.
    opened.clear();
    // A double click on the complete row's progress cell opens its file; on the waiting row it
    // opens nothing.
    doubleClick(0, TrackTable::progressColumn);
    doubleClick(1, TrackTable::nameColumn);
    EXPECT_EQ(opened, std::vector<QUrl>{file}) << "the waiting row opens nothing";
    doubleClick(0, TrackTable::numberColumn);
    EXPECT_EQ(opened, std::vector<QUrl>{file});
    // On the number column the double click opens an editor in the viewport instead of the file.
    EXPECT_NE(window.超级列表框1->viewport()->findChild<QLineEdit*>(), nullptr);
    EXPECT_TRUE(messages.empty());
}

// Sorted by tempo, the list's first row is the table's second: the menu, a
// double click and 删除选中 act on the track clicked, not on the table's row of that number.
TEST_F(TrackMenuTest, ASortedListActsOnTheTrackClicked) {
    auto* table = qobject_cast<TrackTable*>(run.listModel());
    ASSERT_NE(table, nullptr);
    // Sorting on BPM puts b (90) above a (140), so view row 0 is table row 1.
    table->setListening(0, 140, {}, ""); // a, complete
    table->setListening(1, 90, {}, "");  // b, waiting
    window.超级列表框1->sortRows(TrackTable::bpmColumn);
    EXPECT_EQ(rightClick(0), QStringList({"删除选中", "-", "删除全部", "-", "重试失败的舞曲"})) << "b, waiting";
    // 8 entries: the 5 plain ones, a separator and the two open entries.
    EXPECT_EQ(rightClick(1).size(), 8) << "a, complete";
    doubleClick(1, TrackTable::nameColumn);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString((save.path() / "a.mp4").string()))});

    // View row 0 is b, so deleting it leaves a as the table's only row.
    window.超级列表框1->selectRow(0);
    window.删除选中->trigger();
    ASSERT_EQ(run.tracks().rowCount(), 1);
    EXPECT_EQ(run.tracks().cellText(0, TrackTable::nameColumn), "a");
}

TEST_F(TrackMenuTest, AFileThatCannotBeOpenedIsSaidSo) {
    const std::string file = (save.path() / "a.mp4").string();
    rightClick(0);
    // Set after the right click, so the menu has already taken its row. The opener is then called
    // and reports failure.
    opens = false;
    window.打开文件->trigger();
    EXPECT_EQ(messages, std::vector<std::string>{"无法打开：" + file});

    messages.clear();
    opened.clear();
    // Once the file is gone, the opener is not called at all and a different message names the
    // path.
    std::filesystem::remove(file);
    window.打开文件->trigger();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(messages, std::vector<std::string>{"文件已不存在：" + file});

    // The folder still opens without the file; once it is gone too, that is said.
    messages.clear();
    opens = true;
    window.打开所在文件夹->trigger();
    EXPECT_EQ(opened.size(), 1u);
    // With the folder removed as well, the opener is not called again; the count stays at 1.
    std::filesystem::remove_all(save.path());
    window.打开所在文件夹->trigger();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(messages, std::vector<std::string>{"文件夹已不存在：" + save.path().string()});
}

TEST_F(MainWindowTest, DeleteSelectedRemovesOnlyTheSelectedRow) {
    addRows({"a", "b", "c"}, 1, 1);

    // With nothing selected, nothing is deleted.
    window.删除选中->trigger(); // nothing selected
    EXPECT_EQ(window.超级列表框1->model()->rowCount(), 3);

    window.超级列表框1->selectRow(0);
    window.删除选中->trigger();
    ASSERT_EQ(window.超级列表框1->model()->rowCount(), 2);
    EXPECT_EQ(run.tracks().cellText(0, TrackTable::nameColumn), "b");
    EXPECT_EQ(run.tracks().cellText(1, TrackTable::nameColumn), "c");
    // The cursor keeps to its row ("b"), which now stands first.
    EXPECT_EQ(run.currentRow(), 0);
}

TEST_F(MainWindowTest, DeleteAllEmptiesTheListAndRestartsAtTheFirstRow) {
    addRows({"a", "b", "c"}, 2, 2);
    window.删除全部->trigger();
    EXPECT_EQ(window.超级列表框1->model()->rowCount(), 0);
    // Emptying the list puts the cursor back at 0, whatever row it was on.
    EXPECT_EQ(run.currentRow(), 0);
}

TEST_F(MainWindowTest, TheFastModeIsOffAndItsCountWaitsForIt) {
    EXPECT_TRUE(window.跳过已下载框->isChecked());
    EXPECT_FALSE(window.写入标签框->isChecked());
    EXPECT_FALSE(window.分析节拍调性框->isChecked());
    EXPECT_FALSE(window.下完立即下一首框->isChecked());
    // The count box stays disabled until 下完立即下一首框 is ticked. Its range is 1 to 4, and it starts at
    // 1.
    EXPECT_FALSE(window.同时下载框->isEnabled());
    EXPECT_EQ(window.同时下载框->value(), 1);
    EXPECT_EQ(window.同时下载框->minimum(), 1);
    EXPECT_EQ(window.同时下载框->maximum(), 4);
    window.下完立即下一首框->click();
    EXPECT_TRUE(window.同时下载框->isEnabled());
}

// The save-folder box names a path: the run gets its file-system name, and the kept
// list keeps it and gives the same folder back to the box, also where code page 936
// cannot spell it. The window's record lies in its data folder, whatever that is named.
TEST_F(MainWindowTest, TheSaveFolderIsThePathInTheBoxWhateverTheCodePageCanSpell) {
    // The data folder's name is not plain ASCII either. The download record must lie directly
    // inside it as keptRecordName.
    const std::string dataFolder = "/home/José 🎵/.local/share/zarvo-dl";
    // Both are ticked so that the settings carry a playlist file and a download record to check.
    window.生成播放列表框->setChecked(true);
    window.记录已下载框->setChecked(true);
    // The folders use an emoji, accented Latin letters and CJK characters.
    for (const std::string folder : {"/srv/🎵 folder/", "/srv/Café Ñ/", "/srv/用户 DJ/"}) {
        SCOPED_TRACE(folder);
        window.编辑框5->setText(QString::fromStdString(folder));
        const RunSettings settings = settingsOf(window, QString::fromStdString(dataFolder));
        EXPECT_EQ(settings.saveFolder.native(), folder);
        // rfind(folder, 0) == 0 means the playlist file's path begins with the save folder.
        EXPECT_EQ(settings.playlistFile.native().rfind(folder, 0), 0u) << settings.playlistFile;
        EXPECT_EQ(settings.downloadRecord, std::filesystem::path(dataFolder) / keptRecordName);

        QJsonObject kept;
        // Round trip: the settings are written into a QJsonObject and read back.
        writeKeptSettings(settings, kept);
        // The text an earlier version keeps and reads there.
        EXPECT_EQ(kept.value(QStringLiteral("saveFolder")).toString(), QString::fromStdString(folder));
        const std::optional<RunSettings> read = readKeptSettings(kept);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->saveFolder.native(), folder);
        // The box is cleared first, so the final check proves that showSettings wrote the folder
        // back.
        window.编辑框5->clear();
        showSettings(window, *read);
        EXPECT_EQ(window.编辑框5->text(), QString::fromStdString(folder));
    }
}

} // namespace
} // namespace zd
