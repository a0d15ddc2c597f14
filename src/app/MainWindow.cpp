/*
 * Builds the fixed-size main window out of absolutely placed Qt controls, grouped into areas:
 * extraction, settings, downloads, hidden extraction markers, a network dialog, the subscription
 * strip and the track list's context menu. Buttons are wired to this window's own slots, the retry
 * entry goes straight to BatchRun, and the list shows BatchRun's list model. The context menu and
 * double clicks act on table rows mapped from the possibly sorted view. The menu keeps a row id
 * rather than a row number, so a later change to the list cannot point an action at another track.
 */
#include "app/MainWindow.h"

#include "app/controls/GapLabel.h"
#include "app/controls/InfoBox.h"
#include "app/controls/PlacedControls.h"
#include "app/controls/RowCountEdit.h"
#include "app/controls/TrackList.h"
#include "app/subscriptions/SubscriptionBox.h"
#include "core/BatchRun.h"
#include "core/QtText.h"
#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "core/WatchRounds.h"
#include "extract/CategoryExtraction.h"
#include "text/Codec.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSpinBox>
#include <QUrl>

namespace zd {
namespace {

// Each helper creates the control with its Qt parent and passes it through place with the object
// name and the x, y, width and height given.
QGroupBox* group(QWidget* parent, const char* name, const QString& title, int x, int y, int w, int h) {
    return place(new QGroupBox(title, parent), name, x, y, w, h);
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    QLabel* control = place(new QLabel(text, parent), name, x, y, w, h);
    control->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Labels show track names and notes from the site: text, never markup.
    control->setTextFormat(Qt::PlainText);
    return control;
}

// Takes a control already made, so subclasses such as RowCountEdit go through the same placement.
QLineEdit* edit(QLineEdit* control, const char* name, const QString& text, int x, int y, int w, int h) {
    place(control, name, x, y, w, h);
    control->setText(text);
    return control;
}

// Screen readers announce a control by the caption beside it.
void captionFor(QLabel* caption, QWidget* control) {
    // Besides the buddy link, the caption's text without spaces becomes the control's accessible
    // name; e.g. 获取       行舞曲 becomes 获取行舞曲.
    caption->setBuddy(control);
    control->setAccessibleName(caption->text().remove(QLatin1Char(' ')));
}

// The site's root address followed by its first category page.
const QString defaultCategoryAddress = QStringLiteral("http://www.zarvo.example/sort/c1/1.html");

} // namespace

MainWindow::MainWindow(BatchRun& run, QWidget* parent)
    : QWidget(parent), run_(run), openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    // No maximise button: with setFixedSize below, the window keeps the one size its controls are
    // placed for.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("zarvo苇歌音乐网 - 分类批量下载 - 岩舟工作室 www.yanzhou.example"));
    setFixedSize(clientWidth, clientHeight);

    // The order matters: buildNetworkBox puts its button into 分组框4, so buildDownloadArea must run
    // first, and buildTrackMenu connects to 超级列表框1, made by buildExtractionArea.
    buildExtractionArea();
    buildSettingsArea();
    buildDownloadArea();
    buildMarkerArea();
    buildNetworkBox();
    buildSubscriptionStrip();
    buildTrackMenu();
}

MainWindow::~MainWindow() = default;

void MainWindow::setUrlOpener(UrlOpener opener) {
    openUrl_ = std::move(opener);
}

void MainWindow::showCentred() {
    // Moves by the difference of the two centres, so the window's middle meets the middle of its
    // screen's free area.
    const QRect screenArea = screen()->availableGeometry();
    move(screenArea.center() - rect().center());
    show();
}

void MainWindow::buildExtractionArea() {
    分组框2 = group(this, "分组框2", QString(), 2, 0, 775, 298);
    标签1 = label(分组框2, "标签1", QStringLiteral("轮回分类页面地址："), 9, 14, 110, 24);
    编辑框1 = edit(new QLineEdit(分组框2), "编辑框1", defaultCategoryAddress, 120, 15, 414, 20);
    captionFor(标签1, 编辑框1);

    // The row-count box sits in the caption's gap; the words after it start just past the box.
    标签9 = place(new GapLabel(QStringLiteral("获取       行舞曲"), 66, 分组框2), "标签9", 552, 16, 112, 16);
    // edit returns the QLineEdit it was given, so casting back to RowCountEdit gives the object
    // just made.
    编辑框4 =
        static_cast<RowCountEdit*>(edit(new RowCountEdit(分组框2), "编辑框4", QStringLiteral("30"), 581, 16, 32, 16));
    编辑框4->setAlignment(Qt::AlignCenter);
    captionFor(标签9, 编辑框4);

    按钮2 = button(分组框2, "按钮2", QStringLiteral("提取数据"), 680, 13, 88, 24);
    connect(按钮2, &QPushButton::clicked, this, &MainWindow::extractClicked);

    // The list shows BatchRun's model; the window reads rows through the run and sends deletions
    // to it.
    超级列表框1 = place(new TrackList(run_.listModel(), 分组框2), "超级列表框1", 6, 44, 764, 248);
    超级列表框1->setAccessibleName(QStringLiteral("舞曲列表"));
}

void MainWindow::buildSettingsArea() {
    分组框3 = group(this, "分组框3", QStringLiteral("软件设置"), 2, 304, 776, 48);
    标签8 = label(分组框3, "标签8", QStringLiteral("保存目录："), 8, 16, 62, 24);
    编辑框5 = edit(new QLineEdit(分组框3), "编辑框5", defaultSaveFolder(), 72, 18, 606, 20);
    captionFor(标签8, 编辑框5);
    按钮8 = button(分组框3, "按钮8", QStringLiteral("选择目录"), 680, 18, 88, 20);
    connect(按钮8, &QPushButton::clicked, this, &MainWindow::chooseFolderClicked);
}

void MainWindow::buildDownloadArea() {
    // A default RunSettings fills the interval, watchdog, skip and parallel controls, so their
    // starting values follow it.
    const RunSettings defaults;
    分组框4 = group(this, "分组框4", QStringLiteral("下载区域"), 2, 352, 776, 96);
    按钮1 = button(分组框4, "按钮1", QStringLiteral("开始下载"), 14, 19, 80, 24);
    connect(按钮1, &QPushButton::clicked, this, &MainWindow::startClicked);
    按钮3 = button(分组框4, "按钮3", QStringLiteral("停止下载"), 112, 19, 80, 24);
    connect(按钮3, &QPushButton::clicked, this, &MainWindow::stopClicked);

    透明标签1 = label(分组框4, "透明标签1", QStringLiteral("下载间隔："), 206, 24, 64, 16);
    编辑框2 = edit(new QLineEdit(分组框4), "编辑框2", toQString(defaults.intervalSeconds.text()), 270, 24, 40, 16);
    编辑框2->setAlignment(Qt::AlignCenter);
    captionFor(透明标签1, 编辑框2);
    透明标签2 = label(分组框4, "透明标签2", QStringLiteral("秒"), 312, 24, 24, 16);

    // Connected to clicked rather than toggled, so setting the box from code does not fire
    // watchdogClicked.
    选择框1 = place(new QCheckBox(QStringLiteral("开启下载错误检测"), 分组框4), "选择框1", 334, 24, 120, 16);
    选择框1->setAccessibleName(选择框1->text());
    connect(选择框1, &QCheckBox::clicked, this, &MainWindow::watchdogClicked);
    编辑框3 = edit(new QLineEdit(分组框4), "编辑框3", toQString(defaults.watchdogSeconds.text()), 453, 23, 40, 16);
    编辑框3->setAlignment(Qt::AlignCenter);
    // The seconds box has no caption of its own and shares the check box's accessible name.
    编辑框3->setAccessibleName(选择框1->text());
    透明标签3 = label(分组框4, "透明标签3", QStringLiteral("秒"), 495, 23, 24, 16);
    跳过已下载框 = place(new QCheckBox(QStringLiteral("跳过已下载"), 分组框4), "跳过已下载框", 524, 24, 100, 16);
    跳过已下载框->setAccessibleName(跳过已下载框->text());
    跳过已下载框->setToolTip(QStringLiteral("保存目录里已有同名且大小相同的文件时，不再下载"));
    跳过已下载框->setChecked(defaults.skipExisting);
    记录已下载框 = place(new QCheckBox(QStringLiteral("记录已下载"), 分组框4), "记录已下载框", 524, 46, 100, 16);
    记录已下载框->setAccessibleName(记录已下载框->text());
    记录已下载框->setToolTip(QStringLiteral("记下下载完成的舞曲；记录中的舞曲不再下载，即使文件已移走"));
    // The fast mode is off by default: the interval then paces the run as it always did.
    下完立即下一首框 =
        place(new QCheckBox(QStringLiteral("下完立即下一首"), 分组框4), "下完立即下一首框", 630, 24, 120, 16);
    下完立即下一首框->setAccessibleName(下完立即下一首框->text());
    下完立即下一首框->setToolTip(
        QStringLiteral("一首下完立即开始下一首，并提前打开下一首的页面；下载间隔只限定等待链接的时间"));
    同时下载标签 = label(分组框4, "同时下载标签", QStringLiteral("同时下载"), 630, 46, 52, 18);
    同时下载框 = place(new QSpinBox(分组框4), "同时下载框", 684, 45, 44, 20);
    // The spin box holds the count within RunSettings' bounds, so no parallel count outside them
    // can be entered.
    同时下载框->setRange(RunSettings::fewestParallel, RunSettings::mostParallel);
    同时下载框->setValue(defaults.parallel);
    同时下载框->setAccessibleName(同时下载标签->text());
    同时下载框->setToolTip(QStringLiteral("勾选“下完立即下一首”时，最多同时下载几首（%1–%2）")
                               .arg(RunSettings::fewestParallel)
                               .arg(RunSettings::mostParallel));
    // Starts disabled to match the fast-mode box, which starts unchecked; toggled then keeps the
    // two in step, also when the box is set from code.
    同时下载框->setEnabled(false);
    connect(下完立即下一首框, &QCheckBox::toggled, 同时下载框, &QSpinBox::setEnabled);

    标签7 = label(分组框4, "标签7", QStringLiteral("当前正在下载舞曲(名称)："), 8, 48, 508, 16);
    进度条1 = place(new QProgressBar(分组框4), "进度条1", 8, 68, 764, 18);
    进度条1->setRange(0, 100);
    进度条1->setValue(0);
    进度条1->setTextVisible(false);
    // Created after the bar so that it lies on top of it.
    透明标签8 = label(分组框4, "透明标签8", QStringLiteral("进度"), 11, 68, 760, 18);
    // Mouse events pass through the label to the bar beneath it.
    透明标签8->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MainWindow::buildMarkerArea() {
    const ExtractionMarkers defaults;
    // The group is hidden, but its edits still carry the default markers from ExtractionMarkers.
    分组框1 = group(this, "分组框1", QStringLiteral("取中间文本设置"), 784, 32, 192, 128);
    分组框1->hide();
    标签2 = label(分组框1, "标签2", QStringLiteral("链接前文本："), 8, 20, 72, 16);
    链接前 = edit(new QLineEdit(分组框1), "链接前", toQString(defaults.linkBefore), 80, 16, 96, 21);
    captionFor(标签2, 链接前);
    标签3 = label(分组框1, "标签3", QStringLiteral("链接后文本："), 8, 48, 72, 16);
    链接后 = edit(new QLineEdit(分组框1), "链接后", toQString(defaults.linkAfter), 80, 43, 96, 21);
    captionFor(标签3, 链接后);
    标签4 = label(分组框1, "标签4", QStringLiteral("名称前文本："), 8, 73, 72, 16);
    名字前 = edit(new QLineEdit(分组框1), "名字前", toQString(defaults.nameBefore), 80, 71, 96, 21);
    captionFor(标签4, 名字前);
    标签5 = label(分组框1, "标签5", QStringLiteral("名称后文本："), 8, 98, 72, 16);
    名字后 = edit(new QLineEdit(分组框1), "名字后", toQString(defaults.nameAfter), 80, 96, 96, 21);
    captionFor(标签5, 名字后);
}

void MainWindow::buildNetworkBox() {
    // The button sits at the right edge of the download area, past the parallel box, which ends at
    // x 728; the dialog is a child of the window and is shown without being modal.
    网络按钮 = button(分组框4, "网络按钮", QStringLiteral("网络"), 732, 45, 38, 20);
    网络按钮->setToolTip(QStringLiteral("代理与限速"));
    网络设置框 = new QDialog(this);
    网络设置框->setObjectName(QStringLiteral("网络设置框"));
    网络设置框->setWindowTitle(QStringLiteral("网络设置"));
    网络设置框->setFixedSize(420, 176);
    QLabel* 代理标签 = label(网络设置框, "代理标签", QStringLiteral("代理："), 12, 16, 64, 20);
    代理框 = edit(new QLineEdit(网络设置框), "代理框", QString(), 80, 14, 328, 22);
    代理框->setPlaceholderText(QStringLiteral("http://主机:端口 或 socks5://主机:端口，空为直连"));
    captionFor(代理标签, 代理框);
    QLabel* 密码标签 = label(网络设置框, "代理密码标签", QStringLiteral("代理密码："), 12, 44, 64, 20);
    代理密码框 = edit(new QLineEdit(网络设置框), "代理密码框", QString(), 80, 42, 160, 22);
    代理密码框->setEchoMode(QLineEdit::Password);
    代理密码框->setToolTip(QStringLiteral("代理地址写了用户名（用户名@主机）时使用；密码不会保存"));
    captionFor(密码标签, 代理密码框);
    代理说明 = label(网络设置框, "代理说明", QString(), 12, 70, 396, 34);
    代理说明->setWordWrap(true);
    QLabel* 限速标签 = label(网络设置框, "限速标签", QStringLiteral("限速："), 12, 114, 64, 20);
    限速框 = edit(new QLineEdit(网络设置框), "限速框", QString(), 80, 112, 80, 22);
    // Digits only, up to nine of them, so the largest value is 999999999, which fits in a signed
    // 32-bit int; an empty box is allowed.
    限速框->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), 限速框));
    限速框->setToolTip(QStringLiteral("所有下载合计的最大速度；空或 0 为不限速；修改后一秒内生效"));
    captionFor(限速标签, 限速框);
    label(网络设置框, "限速单位", QStringLiteral("KB/s（空或 0 为不限速）"), 166, 114, 200, 20);
    // Off by default; the row has room for more boxes beside it.
    生成播放列表框 =
        place(new QCheckBox(QStringLiteral("生成播放列表"), 网络设置框), "生成播放列表框", 12, 144, 120, 20);
    生成播放列表框->setAccessibleName(生成播放列表框->text());
    生成播放列表框->setToolTip(
        QStringLiteral("每次下载结束时，把本次新下载的舞曲列入保存目录中的“新曲目 日期 时间.m3u”"));
    写入标签框 = place(new QCheckBox(QStringLiteral("写入标签"), 网络设置框), "写入标签框", 140, 144, 120, 20);
    写入标签框->setAccessibleName(写入标签框->text());
    写入标签框->setToolTip(
        QStringLiteral("下载完成的文件写入标签：标题为舞曲名称，专辑为分类页面的标题，注释为舞曲页面地址"));
    // Beside it, as big: the row has room for a third box before the box's edge.
    分析节拍调性框 =
        place(new QCheckBox(QStringLiteral("分析节拍调性"), 网络设置框), "分析节拍调性框", 268, 144, 120, 20);
    分析节拍调性框->setAccessibleName(分析节拍调性框->text());
    分析节拍调性框->setToolTip(QStringLiteral(
        "下载完成的舞曲分析节拍（BPM）、调性和响度（ReplayGain），并找出曲库中已有的重复舞曲；结果显示在列表中，"
        "勾选“写入标签”时一并写入文件"));
    // show, raise and activateWindow bring the dialog forward even when it is already open behind
    // the main window, and focus goes to the proxy address.
    connect(网络按钮, &QPushButton::clicked, 网络设置框, [this] {
        网络设置框->show();
        网络设置框->raise();
        网络设置框->activateWindow();
        代理框->setFocus();
    });
}

void MainWindow::buildSubscriptionStrip() {
    // The strip sits right below the download area, which ends at y 448 (352 plus 96).
    分组框5 = group(this, "分组框5", QString(), 2, 448, 776, subscriptionStripHeight);
    订阅按钮 = button(分组框5, "订阅按钮", QStringLiteral("订阅…"), 14, 6, 80, 22);
    订阅按钮->setToolTip(QStringLiteral("自动检查的分类页面：新舞曲下载到各自的目录"));
    自动检查框 = place(new QCheckBox(QStringLiteral("自动检查"), 分组框5), "自动检查框", 112, 9, 76, 16);
    自动检查框->setAccessibleName(自动检查框->text());
    自动检查框->setToolTip(QStringLiteral("每隔一段时间检查订阅的分类页面，下载新舞曲；关闭窗口时留在通知区域"));
    检查间隔框 = place(new QSpinBox(分组框5), "检查间隔框", 190, 7, 64, 20);
    // The range and default come from WatchRounds, so the box offers only intervals the watch
    // accepts.
    检查间隔框->setRange(WatchRounds::fewestMinutes, WatchRounds::mostMinutes);
    检查间隔框->setValue(WatchRounds::defaultMinutes);
    检查间隔框->setAccessibleName(QStringLiteral("检查间隔（分钟）"));
    检查间隔单位 = label(分组框5, "检查间隔单位", QStringLiteral("分钟"), 258, 9, 32, 16);
    订阅状态 = label(分组框5, "订阅状态", QString(), 300, 9, 468, 16);
    // A child of this window, shown, raised and focused each time 订阅按钮 is clicked.
    订阅框 = new SubscriptionBox(this);
    connect(订阅按钮, &QPushButton::clicked, 订阅框, [this] {
        订阅框->show();
        订阅框->raise();
        订阅框->activateWindow();
    });
}

void MainWindow::buildTrackMenu() {
    菜单 = new QMenu(QStringLiteral("菜单"), this);
    菜单->setObjectName(QStringLiteral("菜单"));
    删除选中 = 菜单->addAction(QStringLiteral("删除选中"));
    删除选中->setObjectName(QStringLiteral("删除选中"));
    菜单->addSeparator();
    删除全部 = 菜单->addAction(QStringLiteral("删除全部"));
    删除全部->setObjectName(QStringLiteral("删除全部"));
    菜单->addSeparator();
    重试失败 = 菜单->addAction(QStringLiteral("重试失败的舞曲"));
    重试失败->setObjectName(QStringLiteral("重试失败的舞曲"));
    connect(删除选中, &QAction::triggered, this, &MainWindow::deleteSelectedRow);
    connect(删除全部, &QAction::triggered, this, &MainWindow::deleteAllRows);
    // Retrying needs no row, so it goes straight to the run.
    connect(重试失败, &QAction::triggered, &run_, &BatchRun::retryFailedRows);
    connect(超级列表框1, &QWidget::customContextMenuRequested, this, &MainWindow::showTrackMenu);

    // The open entries are made apart from the menu's list and added only while a complete row is
    // under the pointer; as children of 菜单 they stay alive while removed.
    打开文件 = new QAction(QStringLiteral("打开文件"), 菜单);
    打开文件->setObjectName(QStringLiteral("打开文件"));
    打开所在文件夹 = new QAction(QStringLiteral("打开所在文件夹"), 菜单);
    打开所在文件夹->setObjectName(QStringLiteral("打开所在文件夹"));
    openSeparator_ = new QAction(菜单);
    openSeparator_->setSeparator(true);
    // The lambdas read menuRowId_ when triggered, that is, the row set by the latest
    // showTrackMenu.
    connect(打开文件, &QAction::triggered, this, [this] { openRowFile(menuRowId_, false); });
    connect(打开所在文件夹, &QAction::triggered, this, [this] { openRowFile(menuRowId_, true); });
    // A double click on the number still edits it; elsewhere on a complete row it opens the file.
    // The list may be sorted: its rows are mapped to the table's before the run hears of them.
    connect(超级列表框1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const int row = 超级列表框1->tableRow(index);
        // Any column but the number column opens the file, and only for a row in the complete
        // state.
        if (index.column() != TrackTable::numberColumn && run_.tracks().state(row) == RowState::complete)
            openRowFile(run_.tracks().rowId(row), false);
    });
}

void MainWindow::showTrackMenu(const QPoint& pos) {
    const int row = 超级列表框1->tableRowAt(pos); // -1 off the rows
    const bool complete = run_.tracks().state(row) == RowState::complete;
    // A row id, not a row number, is kept because the list may change before an entry is picked;
    // openRowFile looks the id up again. 0 is kept when the row is not complete.
    menuRowId_ = complete ? run_.tracks().rowId(row) : 0;
    // After the entries the menu always had, so that its first entry stays 删除选中 on every row.
    const QList<QAction*> opening = {openSeparator_, 打开文件, 打开所在文件夹};
    // Removing actions the menu does not hold does nothing in Qt, so no check is needed; adding is
    // guarded so the entries appear only once.
    if (!complete)
        for (QAction* action : opening)
            菜单->removeAction(action);
    else if (!菜单->actions().contains(打开文件))
        菜单->addActions(opening);
    // popup returns at once and leaves the menu open; the position is mapped from the viewport
    // because the list reports it in viewport coordinates.
    菜单->popup(超级列表框1->viewport()->mapToGlobal(pos));
}

void MainWindow::openRowFile(int64_t rowId, bool itsFolder) {
    const TrackRecord* record = run_.tracks().record(run_.tracks().rowOfId(rowId));
    if (!record || record->state != RowState::complete)
        return; // deleted or taken again meanwhile
    // The run gives the record's file path; QFileInfo makes it absolute for both the file and its
    // folder.
    const QFileInfo file(pathToQString(run_.fileOf(*record)));
    const QString target = itsFolder ? file.absolutePath() : file.absoluteFilePath();
    // Existence is checked first, so a moved or deleted file gets a message naming it instead of a
    // silent failure from the opener.
    if (!(itsFolder ? QFileInfo(target).isDir() : file.isFile())) {
        InfoBox::show(utf8ToCp936(itsFolder ? "文件夹已不存在：" : "文件已不存在：") + fromQString(target));
        return;
    }
    // A false answer from the opener, e.g. no program for the file type, is also shown with the
    // path.
    if (!openUrl_(QUrl::fromLocalFile(target)))
        InfoBox::show(utf8ToCp936("无法打开：") + fromQString(target));
}

void MainWindow::deleteSelectedRow() {
    // selectedTableRow is -1 with nothing selected, and then nothing is deleted.
    if (const int row = 超级列表框1->selectedTableRow(); row >= 0)
        run_.deleteRow(row);
}

void MainWindow::deleteAllRows() {
    // Passes straight to the run, with no question asked first.
    run_.deleteAllRows();
}

} // namespace zd
