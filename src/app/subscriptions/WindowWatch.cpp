/*
 * Runs the window's automatic checking of subscriptions. It holds a WatchRounds over the run while
 * the tick box, the pause and the subscription list call for one: reconcile decides, startRounds
 * creates it and roundsEnded drops it. The signals of the rounds become the status text, the tray
 * menu and the subscription box's lines. It also carries out the box's add, remove and check-now
 * actions: each one writes the settings file and reloads the list from it. The title of a category
 * is read in the background to name a new subscription's folder. Closing the window while watching
 * hides it to the tray, or asks whether to minimise or quit when there is no tray.
 */
#include "app/subscriptions/WindowWatch.h"

#include "app/controls/FolderChooser.h"
#include "app/MainWindow.h"
#include "app/subscriptions/SubscriptionBox.h"
#include "app/WindowSettings.h"
#include "app/subscriptions/WindowSettingsFile.h"
#include "core/BatchRun.h"
#include "core/CategoryTitleReader.h"
#include "core/QtText.h"
#include "core/WatchRounds.h"
#include "notice/DesktopNotice.h"
#include "text/Codec.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSystemTrayIcon>

#include <algorithm>

namespace zd {
namespace {

// Local hours and minutes only, with no date: a check at 14:30:59 on any day shows "14:30".
QString clockText(std::chrono::system_clock::time_point when) {
    return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(when)).toString(QStringLiteral("HH:mm"));
}

// Why a subscription's last check did not take all it lists, in the table's words.
QString shortfallText(const RoundReport& report) {
    // A refusal outranks every other reason, and a reason for passing outranks the counts.
    if (!report.refusal.empty())
        return toQString(report.refusal);
    switch (report.passed) {
    case RoundReport::Passed::busyElsewhere:
        return QStringLiteral("另一程序正在检查");
    case RoundReport::Passed::readRecently:
        return QStringLiteral("另一程序 %1 刚检查过").arg(clockText(report.lastRead));
    case RoundReport::Passed::backingOff:
        return report.backOffUntil ? QStringLiteral("网站出错，%1 后再试").arg(clockText(*report.backOffUntil))
                                   : QStringLiteral("网站出错，稍后再试");
    case RoundReport::Passed::no:
        break;
    }
    // With 3 failed tracks and 2 unreadable pages the text is "3（2 页无法读取）"; with none of either it
    // is "0".
    if (!report.faultyPages.empty())
        return QStringLiteral("%1（%2 页无法读取）").arg(report.failed).arg(report.faultyPages.size());
    return QString::number(report.failed);
}

// The one setting that keeps the "hidden to the tray" words from being said again.
const QString hiddenToldKey = QStringLiteral("tray/hiddenTold");

} // namespace

// What this window saw of one subscription's last check, keyed by address in lastChecks_.
// showLines prefers it over the reading another program keeps.
struct WindowWatch::LastCheck {
    std::chrono::system_clock::time_point when;
    int fresh = 0;
    QString shortfall;
};

WindowWatch::WindowWatch(BatchRun& run, MainWindow& window, WindowSettingsFile& file, const QString& dataFolder,
                         bool trayAvailable, QObject* parent)
    : QObject(parent), run_(run), window_(window), file_(file), dataFolder_(dataFolder), trayAvailable_(trayAvailable),
      titles_(std::make_unique<CategoryTitleReader>()) {
    // Titles arrive by signal; titleRead drops any answer for an address no longer asked about.
    connect(titles_.get(), &CategoryTitleReader::titleRead, this, &WindowWatch::titleRead);
    // Either way the box turns, a pause and an earlier refusal are cleared, so ticking it again
    // after a refusal tries afresh.
    connect(window_.自动检查框, &QCheckBox::toggled, this, [this] {
        paused_ = false;
        refusal_.clear();
        reconcile();
        showState();
    });
    // Only running rounds need the new period; new rounds read the spin box in startRounds.
    connect(window_.检查间隔框, &QSpinBox::valueChanged, this, [this](int minutes) {
        if (rounds_)
            rounds_->setPeriod(WatchRounds::periodOf(minutes));
    });
    connect(&run_, &BatchRun::runningChanged, this, &WindowWatch::showState);
    // Rows finishing outside a round are not counted; inside one they drive the "正在下载 done/listed"
    // text.
    connect(&run_, &BatchRun::rowFinished, this, [this] {
        if (inRound()) {
            ++rowsDone_;
            showState();
        }
    });
    connectBox();
    if (trayAvailable_)
        buildTray();
    // The program ends when the window closes for good, not when the last
    // box shown over a window hidden in the tray is closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // The filter turns a close of the window into hiding it while watching (eventFilter).
    window_.installEventFilter(this);
    showState();
    showLines();
}

WindowWatch::~WindowWatch() {
    // rounds_ is destroyed after this body, while this object is half gone; disconnecting first
    // keeps any signal it sends then from reaching these slots.
    if (rounds_)
        rounds_->disconnect(this);
}

bool WindowWatch::inRound() const {
    return rounds_ && rounds_->inRound();
}

bool WindowWatch::watching() const {
    return window_.自动检查框->isChecked();
}

void WindowWatch::setSubscriptions(std::vector<Subscription> subscriptions) {
    subscriptions_ = std::move(subscriptions);
    // Running rounds get the new targets at once; otherwise startRounds builds them later from
    // subscriptions_.
    if (rounds_) {
        std::vector<WatchTarget> targets;
        for (const Subscription& subscription : subscriptions_)
            targets.push_back(watchTargetOf(subscription));
        rounds_->setTargets(std::move(targets));
    }
    showLines();
    reconcile();
    showState();
}

void WindowWatch::reconcile() {
    // A watch is wanted when the box is ticked, nothing is paused and there is at least one
    // subscription. Unwanted rounds are stopped only when they are a watch, or when a single check
    // is being paused. A single check from 立即检查 with the box unticked therefore finishes its
    // round.
    const bool wanted = window_.自动检查框->isChecked() && !paused_ && !subscriptions_.empty();
    if (wanted && !rounds_)
        startRounds(false);
    else if (wanted && single_)
        single_ = false; // the single check goes on as the watch
    else if (!wanted && rounds_ && !stopping_ && (!single_ || paused_)) {
        // stopping_ keeps a second stop from being sent; roundsEnded clears it.
        stopping_ = true;
        rounds_->stop();
    }
}

void WindowWatch::startRounds(bool single) {
    std::vector<WatchTarget> targets;
    for (const Subscription& subscription : subscriptions_)
        targets.push_back(watchTargetOf(subscription));
    // A range stops at its first page with nothing new: a round reads what changed, not the whole category.
    rounds_ = std::make_unique<WatchRounds>(run_, std::move(targets),
                                            WatchRounds::periodOf(window_.检查间隔框->value()), false);
    // A single check is stopped by roundFinished after its one round.
    single_ = single;
    stopping_ = false;
    // The lambdas below reach the rounds through rounds_, which the refusal handler empties.
    WatchRounds* rounds = rounds_.get();
    connect(rounds, &WatchRounds::stateChanged, this, &WindowWatch::showState);
    connect(rounds, &WatchRounds::listed, this, [this] {
        rowsDone_ = 0;
        rowsListed_ = run_.tracks().rowCount();
        showState();
    });
    connect(rounds, &WatchRounds::targetEnded, this, &WindowWatch::targetEnded);
    connect(rounds, &WatchRounds::roundEnded, this, &WindowWatch::roundFinished);
    connect(rounds, &WatchRounds::ended, this, &WindowWatch::roundsEnded);
    connect(rounds, &WatchRounds::refused, this, [this](const StartResult& refusal) {
        // The first round could not start (the record, a setting): no round
        // follows, and the box is unticked so that nothing pretends to watch.
        rounds_->disconnect(this);
        // The handler runs inside a signal of the rounds, so they are released and deleted later
        // rather than destroyed here.
        rounds_.release()->deleteLater();
        stopping_ = false;
        single_ = false;
        // refusal_ is set only after unticking, because the toggled handler clears it. rounds_ is
        // already empty, so the reconcile that handler runs has nothing to stop.
        window_.自动检查框->setChecked(false);
        refusal_ = QStringLiteral("自动检查未能开始：") + toQString(refusal.words);
        showState();
    });
    // Connected before begin, so any signal begin itself sends is caught.
    rounds->begin();
    showState();
}

void WindowWatch::roundsEnded() {
    if (!rounds_)
        return;
    rounds_->disconnect(this);
    // Ended from inside one of its own calls: it goes once that call is over.
    rounds_.release()->deleteLater();
    stopping_ = false;
    single_ = false;
    // While quitting, a box still ticked must not start new rounds.
    if (!quitting_)
        reconcile();
    showState();
}

void WindowWatch::targetEnded(const RoundReport& report) {
    // operator[] makes an entry the first time an address ends; "fresh" is the report's count of
    // completed tracks.
    LastCheck& last = lastChecks_[report.address];
    last.when = report.when;
    last.fresh = report.complete;
    last.shortfall = shortfallText(report);
    showLines();
}

void WindowWatch::roundFinished(const RoundReport& report) {
    // One note for the round, naming what it brought; a round with nothing new stays quiet.
    if (!report.newTracks.empty()) {
        std::vector<Text> names;
        names.reserve(report.newTracks.size());
        for (const NewTrack& track : report.newTracks)
            names.push_back(track.name);
        notifyRunEnded(report.complete, report.failed, names);
    }
    emit roundEnded(report);
    // roundEnded is sent first; a single check then stops, and its ended signal comes later
    // through roundsEnded.
    if (single_ && !stopping_ && rounds_) {
        stopping_ = true;
        rounds_->stop();
    }
    showState();
}

// The texts follow one order of cases: paused, no rounds, in a round, then waiting for the next
// round. Rounds with no next time set leave both texts empty.
void WindowWatch::showState() {
    QString status;
    QString tray;
    if (paused_) {
        status = tray = QStringLiteral("已暂停");
    } else if (!rounds_) {
        // Ticked with no subscriptions gives a hint; unticked shows refusal_, which is empty
        // unless the rounds were refused.
        if (window_.自动检查框->isChecked() && subscriptions_.empty())
            status = QStringLiteral("没有订阅：点“订阅…”添加");
        else if (!window_.自动检查框->isChecked())
            status = refusal_; // stays until the box is ticked again
        tray = QStringLiteral("自动检查未开启");
    } else if (rounds_->inRound()) {
        if (run_.runInProgress() && rowsListed_ > 0) {
            // min keeps the count within the listed rows: 12 rows finished of 10 listed shows
            // "正在下载 10/10".
            status = tray = QStringLiteral("正在下载 %1/%2").arg(std::min(rowsDone_, rowsListed_)).arg(rowsListed_);
        } else {
            tray = QStringLiteral("正在检查");
            status = tray + QLatin1Char(' ') + toQString(rounds_->currentTarget());
        }
    } else if (const auto next = rounds_->nextRoundAt()) {
        status = QStringLiteral("下次检查 ") + clockText(*next);
        tray = QStringLiteral("等待到 ") + clockText(*next);
    }
    window_.订阅状态->setText(status);
    // The tray menu's entries exist only when buildTray ran.
    if (tray_) {
        状态行->setText(tray);
        tray_->setToolTip(QStringLiteral("zarvo-dl：") + tray);
        暂停->setText(paused_ ? QStringLiteral("继续") : QStringLiteral("暂停"));
        // Pause is offered while rounds exist, and resume while paused.
        暂停->setEnabled(paused_ || rounds_);
    }
}

void WindowWatch::showLines() {
    std::vector<SubscriptionBox::Line> lines;
    lines.reserve(subscriptions_.size());
    // Lines follow subscriptions_ in order, so line i is subscriptions_[i]; removeSelected relies
    // on this.
    for (const Subscription& subscription : subscriptions_) {
        SubscriptionBox::Line line;
        line.address = toQString(subscription.address);
        line.folder = pathToQString(subscription.folder);
        const auto last = lastChecks_.find(subscription.address);
        if (last != lastChecks_.end()) {
            line.lastCheck = clockText(last->second.when);
            line.fresh = QString::number(last->second.fresh);
            line.failed = last->second.shortfall;
        } else if (const std::optional<RoundReport> kept =
                       WatchRounds::lastReadingOf(watchTargetOf(subscription), run_.currentSettings().saveFolder)) {
            // Read by another program (the user service, a terminal), as its folder keeps it.
            line.lastCheck = clockText(kept->when);
            line.fresh = QString::number(kept->fresh);
            // Unlike shortfallText, a kept reading with nothing failed and no refusal shows an
            // empty cell; 2 failed with a refusal r shows "2：r".
            line.failed =
                kept->failed > 0 || !kept->refusal.empty()
                    ? QString::number(kept->failed) +
                          (kept->refusal.empty() ? QString() : QStringLiteral("：") + toQString(kept->refusal))
                    : QString();
        }
        lines.push_back(line);
    }
    window_.订阅框->showLines(lines);
}

void WindowWatch::connectBox() {
    SubscriptionBox* box = window_.订阅框;
    connect(box, &SubscriptionBox::opened, this, [this, box] {
        const Text address = fromQString(window_.编辑框1->text().trimmed());
        // The same address with the folder already filled needs no new read.
        if (address == titleFor_ && !box->订阅目录框->text().isEmpty())
            return;
        // The default folder is named after the category's title, read off this thread.
        titleFor_ = address;
        box->订阅目录框->clear();
        box->订阅说明->setText(QStringLiteral("正在读取分类标题…"));
        titles_->read(address, run_.currentSettings().proxy);
    });
    connect(box, &SubscriptionBox::addClicked, this, &WindowWatch::addCurrentAddress);
    connect(box, &SubscriptionBox::removeClicked, this, &WindowWatch::removeSelected);
    connect(box, &SubscriptionBox::checkNowClicked, this, &WindowWatch::checkNow);
    connect(box, &SubscriptionBox::chooseFolderClicked, this, [this, box] {
        // The dialog starts at the folder in the box, or else at the main save folder (编辑框5).
        const QString start = box->订阅目录框->text().isEmpty() ? window_.编辑框5->text() : box->订阅目录框->text();
        QString chosen = browseForFolder(saveFolderTitle, false, start, false, true, box);
        if (chosen.isEmpty())
            return;
        // Folders are written ending in "/", as addCurrentAddress also does.
        if (!chosen.endsWith(QLatin1Char('/')))
            chosen += QLatin1Char('/');
        box->订阅目录框->setText(chosen);
    });
}

void WindowWatch::addCurrentAddress() {
    SubscriptionBox* box = window_.订阅框;
    const Text address = fromQString(window_.编辑框1->text().trimmed());
    if (address.empty()) {
        box->订阅说明->setText(QStringLiteral("主窗口的分类页面地址是空的"));
        return;
    }
    // The checks run in order: empty address, address not fit to subscribe, already in this
    // window's list, then no folder yet.
    if (const std::string problem = subscriptionAddressProblem(cp936ToUtf8(address)); !problem.empty()) {
        box->订阅说明->setText(QStringLiteral("这个地址不能订阅：") + QString::fromStdString(problem));
        return;
    }
    const auto same = [&address](const Subscription& s) { return sameSubscription(s.address, address); };
    if (std::any_of(subscriptions_.begin(), subscriptions_.end(), same)) {
        box->订阅说明->setText(QStringLiteral("已经订阅了这个地址"));
        return;
    }
    if (box->订阅目录框->text().trimmed().isEmpty()) {
        // Added once the title has come and named the folder.
        addWhenRead_ = true;
        // A read already under way for this address is not started again; its answer will do.
        if (titleFor_ != address) {
            titleFor_ = address;
            titles_->read(address, run_.currentSettings().proxy);
        }
        box->订阅说明->setText(QStringLiteral("正在读取分类标题…"));
        return;
    }
    Subscription subscription;
    subscription.address = address;
    QString folder = box->订阅目录框->text().trimmed();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    subscription.folder = qStringToPath(folder);
    subscription.tags = window_.写入标签框->isChecked();
    subscription.playlist = window_.生成播放列表框->isChecked();
    // The file is checked again inside its edit, so an address another program added meanwhile is
    // not doubled. That edit changes nothing, reports no failure and ends as a success.
    const std::optional<std::string> failure = file_.edit([&](FileSettings& file) {
        if (std::any_of(file.subscriptions.begin(), file.subscriptions.end(), same))
            return false;
        file.subscriptions.push_back(subscription);
        return true;
    });
    if (failure) {
        box->订阅说明->setText(QStringLiteral("订阅未保存：") + QString::fromStdString(*failure));
        return;
    }
    box->订阅说明->setText(QStringLiteral("已订阅：") + toQString(address));
    box->订阅目录框->clear();
    titleFor_.clear();
    // The list is reloaded from the file, not appended to, so subscriptions others added show as
    // well.
    setSubscriptions(readSettingsFile(file_.path()).settings.subscriptions);
}

void WindowWatch::titleRead(const Text& address, const Text& title) {
    if (address != titleFor_)
        return; // the box has moved on to another address
    SubscriptionBox* box = window_.订阅框;
    // A folder the user chose meanwhile stays.
    if (box->订阅目录框->text().trimmed().isEmpty())
        box->订阅目录框->setText(
            pathToQString(subscriptionFolder(qStringToPath(window_.编辑框5->text()), title, address)));
    box->订阅说明->clear();
    // The flag is cleared before the call, so addCurrentAddress can set it again if the folder is
    // still empty.
    if (std::exchange(addWhenRead_, false))
        addCurrentAddress();
}

void WindowWatch::removeSelected() {
    SubscriptionBox* box = window_.订阅框;
    const int line = box->selectedLine();
    // The bounds check guards a table that is out of step with subscriptions_.
    if (line < 0 || line >= static_cast<int>(subscriptions_.size())) {
        box->订阅说明->setText(QStringLiteral("请先在列表中选中一个订阅"));
        return;
    }
    const Text address = subscriptions_[static_cast<size_t>(line)].address;
    // Every entry with the same subscription address goes. If another program already removed it,
    // nothing changes and this still counts as done.
    const std::optional<std::string> failure = file_.edit([&address](FileSettings& file) {
        const auto removed =
            std::remove_if(file.subscriptions.begin(), file.subscriptions.end(),
                           [&](const Subscription& s) { return sameSubscription(s.address, address); });
        const bool any = removed != file.subscriptions.end();
        file.subscriptions.erase(removed, file.subscriptions.end());
        return any;
    });
    if (failure) {
        box->订阅说明->setText(QStringLiteral("订阅未删除：") + QString::fromStdString(*failure));
        return;
    }
    box->订阅说明->clear();
    // A later subscription to the same address starts without the old result.
    lastChecks_.erase(address);
    setSubscriptions(readSettingsFile(file_.path()).settings.subscriptions);
}

void WindowWatch::checkNow() {
    if (subscriptions_.empty()) {
        window_.订阅框->订阅说明->setText(QStringLiteral("没有订阅"));
        return;
    }
    if (paused_) {
        setPaused(false); // the rounds start again with a round
        return;
    }
    // With the box unticked this is a single check; with stopping_ set, the ending rounds are left
    // alone.
    if (!rounds_)
        startRounds(!window_.自动检查框->isChecked());
    else if (!stopping_)
        rounds_->checkNow(); // false in a round: the check is under way already
}

void WindowWatch::setPaused(bool paused) {
    paused_ = paused;
    reconcile();
    showState();
}

void WindowWatch::showWindow() {
    // showNormal restores a minimised window, which show alone would leave minimised.
    if (window_.isMinimized())
        window_.showNormal();
    else
        window_.show();
    window_.raise();
    window_.activateWindow();
}

void WindowWatch::quit() {
    // Set first, so that the event filter lets the close through and roundsEnded starts nothing
    // new.
    quitting_ = true;
    if (rounds_ && !stopping_) {
        stopping_ = true;
        rounds_->stop();
    }
    window_.close();
    QCoreApplication::quit();
}

void WindowWatch::startHidden() {
    if (!tray_)
        window_.showMinimized();
    // With a tray the window stays hidden until 显示窗口.
}

void WindowWatch::buildTray() {
    // The menu has no parent widget, so the unique_ptr owns it.
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->setObjectName(QStringLiteral("托盘菜单"));
    const auto action = [this](const char* name) {
        QAction* added = trayMenu_->addAction(QString::fromUtf8(name));
        added->setObjectName(QString::fromUtf8(name));
        return added;
    };
    状态行 = action("状态行");
    // The state line only shows text; it cannot be chosen.
    状态行->setEnabled(false);
    trayMenu_->addSeparator();
    立即检查 = action("立即检查");
    暂停 = action("暂停");
    显示窗口 = action("显示窗口");
    trayMenu_->addSeparator();
    退出 = action("退出");
    connect(立即检查, &QAction::triggered, this, &WindowWatch::checkNow);
    connect(暂停, &QAction::triggered, this, [this] { setPaused(!paused_); });
    connect(显示窗口, &QAction::triggered, this, &WindowWatch::showWindow);
    connect(退出, &QAction::triggered, this, &WindowWatch::quit);

    tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/icon/zarvo-dl.png")));
    tray_->setContextMenu(trayMenu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single or double click shows the window; the context menu comes by the tray icon's own
        // means.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    tray_->show();
}

bool WindowWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_ || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // Quitting is queued so that the close completes first; it is needed because the program no
    // longer quits on its last window.
    if (quitting_ || !watching()) {
        // Closed for good: the program ends with it.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return false;
    }
    // The close is refused and handed to closeWanted, which hides or asks instead.
    event->ignore();
    closeWanted();
    return true;
}

void WindowWatch::closeWanted() {
    if (tray_) {
        window_.hide();
        tellHiddenOnce();
        return;
    }
    // No tray to go to: keeping the watch means a minimised window.
    auto* ask =
        new QMessageBox(QMessageBox::Question, QStringLiteral("自动检查"),
                        QStringLiteral("自动检查正在进行。关闭窗口会结束自动检查。"), QMessageBox::NoButton, &window_);
    ask->setObjectName(QStringLiteral("关闭询问框"));
    // The question deletes itself when closed; open() returns at once, so the answer comes by
    // signal.
    ask->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* keep = ask->addButton(QStringLiteral("最小化，继续检查"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("继续检查按钮"));
    QPushButton* end = ask->addButton(QStringLiteral("退出"), QMessageBox::DestructiveRole);
    end->setObjectName(QStringLiteral("退出按钮"));
    ask->setDefaultButton(keep);
    connect(ask, &QMessageBox::buttonClicked, this, [this, end](QAbstractButton* clicked) {
        // Any button other than 退出 keeps the watch and minimises the window.
        if (clicked == end)
            quit();
        else
            window_.showMinimized();
    });
    ask->open();
}

void WindowWatch::tellHiddenOnce() {
    QSettings kept(QDir(dataFolder_).filePath(QStringLiteral("window.ini")), QSettings::IniFormat);
    // toldHidden_ limits the message to once per run, and the window.ini flag keeps it away for
    // good once 不再提示 was ticked.
    if (toldHidden_ || kept.value(hiddenToldKey).toBool())
        return;
    toldHidden_ = true;
    auto* told = new QMessageBox(QMessageBox::Information, QStringLiteral("信息："),
                                 QStringLiteral("窗口已隐藏到通知区域，自动检查继续进行。点通知区域的图标可再显示窗口；"
                                                "要结束程序，请在图标的菜单中选“退出”。"));
    told->setObjectName(QStringLiteral("托盘提示框"));
    told->setAttribute(Qt::WA_DeleteOnClose);
    auto* never = new QCheckBox(QStringLiteral("不再提示"), told);
    told->setCheckBox(never);
    // The flag is written only when the box is closed with 不再提示 ticked.
    connect(told, &QMessageBox::finished, this, [this, never] {
        if (never->isChecked())
            QSettings(QDir(dataFolder_).filePath(QStringLiteral("window.ini")), QSettings::IniFormat)
                .setValue(hiddenToldKey, true);
    });
    told->open();
}

} // namespace zd
