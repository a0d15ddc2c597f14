#pragma once
// The main window: places the controls and forwards their events. What a
// click does is wired up by Application; the list shows the run's track
// table, and the window itself only handles the list's context menu.

#include <QWidget>

#include <cstdint>
#include <functional>

class QAction;
class QCheckBox;
class QDialog;
class QSpinBox;
class QUrl;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace zd {

class BatchRun;
class RowCountEdit;
class SubscriptionBox;
class TrackList;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int clientWidth = 778;
    // The subscriptions' strip (分组框5) below the download area adds its height to the original 448.
    static constexpr int subscriptionStripHeight = 34;
    static constexpr int clientHeight = 448 + subscriptionStripHeight;

    explicit MainWindow(BatchRun& run, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Centred on the screen the window starts on.
    void showCentred();

    // Opens a file or folder with the desktop's application for it; false
    // when none could. By default QDesktopServices::openUrl (tests record instead).
    using UrlOpener = std::function<bool(const QUrl& url)>;
    void setUrlOpener(UrlOpener opener);

    // The controls, named as everywhere else in the program and as their
    // objectNames. Created by the constructor, owned by the window.

    // Extraction area.
    QGroupBox* 分组框2 = nullptr;
    QLabel* 标签1 = nullptr;
    QLineEdit* 编辑框1 = nullptr; // category page address
    QLabel* 标签9 = nullptr;
    RowCountEdit* 编辑框4 = nullptr; // rows to take, empty for all
    QPushButton* 按钮2 = nullptr;    // 提取数据
    TrackList* 超级列表框1 = nullptr;

    // Settings area.
    QGroupBox* 分组框3 = nullptr;
    QLabel* 标签8 = nullptr;
    QLineEdit* 编辑框5 = nullptr; // save folder, ending in "/"
    QPushButton* 按钮8 = nullptr; // 选择目录

    // Download area.
    QGroupBox* 分组框4 = nullptr;
    QPushButton* 按钮1 = nullptr; // 开始下载
    QPushButton* 按钮3 = nullptr; // 停止下载
    QLabel* 透明标签1 = nullptr;
    QLineEdit* 编辑框2 = nullptr; // interval between rows, seconds
    QLabel* 透明标签2 = nullptr;
    QCheckBox* 选择框1 = nullptr;          // watchdog on/off
    QCheckBox* 记录已下载框 = nullptr;     // keep a record of the tracks downloaded, and skip them in any folder
    QCheckBox* 跳过已下载框 = nullptr;     // a file already there at the media's size is not downloaded again
    QCheckBox* 下完立即下一首框 = nullptr; // the fast mode
    QLabel* 同时下载标签 = nullptr;
    QSpinBox* 同时下载框 = nullptr; // downloads at once in the fast mode
    QLineEdit* 编辑框3 = nullptr;   // watchdog period, seconds
    QLabel* 透明标签3 = nullptr;
    QLabel* 标签7 = nullptr; // current track line
    QProgressBar* 进度条1 = nullptr;
    QLabel* 透明标签8 = nullptr;     // remaining time, laid over the progress bar
    QPushButton* 网络按钮 = nullptr; // opens 网络设置框

    // The network settings, in a box of their own: the window has no room left.
    QDialog* 网络设置框 = nullptr;
    QLineEdit* 代理框 = nullptr;     // scheme://[user@]host:port; empty for a direct connection
    QLineEdit* 代理密码框 = nullptr; // the proxy user's password: shown as dots, never kept
    QLabel* 代理说明 = nullptr;      // says when the browser still uses the proxy it started with
    QLineEdit* 限速框 = nullptr;     // KB/s for all downloads together; empty or 0 for none
    // Options of the files a run leaves, side by side on the box's last line.
    QCheckBox* 生成播放列表框 = nullptr; // each run's new tracks in a playlist in the save folder
    QCheckBox* 写入标签框 = nullptr;     // completed files get their name, category and page as tags
    QCheckBox* 分析节拍调性框 = nullptr; // completed tracks are listened to: tempo, key, loudness, duplicates

    // Subscriptions, on a strip of their own below the download area.
    QGroupBox* 分组框5 = nullptr;
    QPushButton* 订阅按钮 = nullptr; // 订阅…: opens 订阅框
    QCheckBox* 自动检查框 = nullptr; // the window checks the subscriptions every 检查间隔框 minutes
    QSpinBox* 检查间隔框 = nullptr;
    QLabel* 检查间隔单位 = nullptr; // 分钟
    QLabel* 订阅状态 = nullptr;     // the next check's time, the check or the downloads under way, or 已暂停
    SubscriptionBox* 订阅框 = nullptr;

    // Hidden marker texts of the extraction, beyond the window's right edge.
    QGroupBox* 分组框1 = nullptr;
    QLabel* 标签2 = nullptr;
    QLineEdit* 链接前 = nullptr;
    QLabel* 标签3 = nullptr;
    QLineEdit* 链接后 = nullptr;
    QLabel* 标签4 = nullptr;
    QLineEdit* 名字前 = nullptr;
    QLabel* 标签5 = nullptr;
    QLineEdit* 名字后 = nullptr;

    // Context menu of the track list.
    QMenu* 菜单 = nullptr;
    QAction* 删除选中 = nullptr;
    QAction* 删除全部 = nullptr;
    QAction* 重试失败 = nullptr; // 重试失败的舞曲
    // In the menu only when it opens on a complete row, after the others: that row's file, and the folder it is in.
    QAction* 打开文件 = nullptr;
    QAction* 打开所在文件夹 = nullptr;

signals:
    void extractClicked();              // 按钮2
    void startClicked();                // 按钮1
    void stopClicked();                 // 按钮3
    void chooseFolderClicked();         // 按钮8
    void watchdogClicked(bool checked); // 选择框1, ticked afterwards or not

private:
    void buildExtractionArea();
    void buildSettingsArea();
    void buildDownloadArea();
    void buildMarkerArea();
    void buildNetworkBox();
    void buildSubscriptionStrip();
    void buildTrackMenu();
    // Pops up the menu for the row at pos in the list's viewport.
    void showTrackMenu(const QPoint& pos);
    // Opens the complete row's file, or the folder holding it; says so when it is gone.
    void openRowFile(int64_t rowId, bool itsFolder);
    void deleteSelectedRow();
    void deleteAllRows();

    BatchRun& run_;
    UrlOpener openUrl_;
    QAction* openSeparator_ = nullptr;
    int64_t menuRowId_ = 0; // the complete row the menu opened on; 0 for none
};

} // namespace zd
