#pragma once
// The window's watch over its subscriptions: while 自动检查 is ticked, rounds
// (WatchRounds) read the subscribed categories every 检查间隔 minutes and
// download what is new into each one's folder. Owns the subscription box's
// table and buttons, the strip's status line, and the tray icon, whose menu
// checks now, pauses, shows the window or quits; closing the window while the
// watch is on hides it there instead of ending the program.

#include "core/SettingsFile.h"
#include "text/Text.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zd {

class BatchRun;
class CategoryTitleReader;
class MainWindow;
class WatchRounds;
class WindowSettingsFile;
struct RoundReport;

class WindowWatch : public QObject {
    Q_OBJECT
public:
    // trayAvailable: whether the desktop shows tray icons (tests decide it).
    WindowWatch(BatchRun& run, MainWindow& window, WindowSettingsFile& file, const QString& dataFolder,
                bool trayAvailable, QObject* parent = nullptr);
    ~WindowWatch() override;

    // The subscriptions as the settings file gives them.
    void setSubscriptions(std::vector<Subscription> subscriptions);
    const std::vector<Subscription>& subscriptions() const { return subscriptions_; }

    // In a round: the run's messages go to the status line, and its settings get the watch's.
    bool inRound() const;
    // Rounds are running or waiting (自动检查 ticked, not paused).
    bool watching() const;
    bool paused() const { return paused_; }

    // 立即检查: a round now (a single one when 自动检查 is off).
    void checkNow();
    void setPaused(bool paused);
    // Shows the window, from the tray.
    void showWindow();
    // Ends the program: the watch stops, the window closes.
    void quit();
    // Starting minimised: into the tray, or minimised where there is none.
    void startHidden();

    // The tray icon and its menu; nothing where the desktop has no tray.
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* trayMenu() const { return trayMenu_.get(); }
    QAction* 状态行 = nullptr; // the menu's first line: the state, not clickable
    QAction* 立即检查 = nullptr;
    QAction* 暂停 = nullptr; // 继续 while paused
    QAction* 显示窗口 = nullptr;
    QAction* 退出 = nullptr;

signals:
    // A round ended: how it went (tests and the tray follow it).
    void roundEnded(const zd::RoundReport& report);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LastCheck; // per subscription, from this window's rounds

    void connectBox();
    void buildTray();
    // Starts or stops the rounds as 自动检查, the pause and the subscriptions ask.
    void reconcile();
    void startRounds(bool single);
    void roundsEnded();
    void targetEnded(const RoundReport& report);
    void roundFinished(const RoundReport& report);
    void showState();
    void showLines();
    void addCurrentAddress();
    void titleRead(const Text& address, const Text& title);
    void removeSelected();
    // Closing the window while the watch is on: hides it to the tray, or asks.
    void closeWanted();
    void tellHiddenOnce();

    BatchRun& run_;
    MainWindow& window_;
    WindowSettingsFile& file_;
    QString dataFolder_;
    bool trayAvailable_;
    std::vector<Subscription> subscriptions_;
    std::map<Text, LastCheck> lastChecks_; // by address
    std::unique_ptr<WatchRounds> rounds_;
    bool single_ = false;   // the rounds end after one (立即检查 with 自动检查 off)
    bool stopping_ = false; // stop asked; the rounds end once the running track is over
    bool paused_ = false;
    bool quitting_ = false;
    bool toldHidden_ = false;
    QString refusal_;  // why the watch could not start, shown until 自动检查 is ticked again
    int rowsDone_ = 0; // rows finished since the target's rows were listed
    int rowsListed_ = 0;
    std::unique_ptr<CategoryTitleReader> titles_;
    Text titleFor_;            // the address whose default folder 订阅目录框 waits for
    bool addWhenRead_ = false; // 添加当前地址 was clicked before the title came
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace zd
