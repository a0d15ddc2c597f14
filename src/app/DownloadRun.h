#pragma once
// A download run on the window: the scheduler tick, the start and stop
// buttons, the watchdog, and the poll that reads each track page's media link
// from the hidden browser and hands the track to a download thread.

#include "app/DownloadThreads.h"
#include "text/Text.h"

#include <QObject>
#include <QString>

namespace zd {

class MainWindow;
struct RunState;

class DownloadRun : public QObject {
    Q_OBJECT
public:
    DownloadRun(MainWindow& window, RunState& runState, QObject* parent = nullptr);
    ~DownloadRun() override;

    // The site's root address of the rows in the list: the Referer of their downloads.
    void setSiteRoot(const Text& root) { siteRoot_ = root; }

    // Sends the browser to the current row's page and (re)starts the poll.
    void startCurrentRow();

    void onStartClicked();
    void onStopClicked();
    void onSchedulerTick();
    void onWatchdogClicked(bool ticked);
    void onWatchdogTick();
    void onPollTick();

    // Cancels running transfers and joins their threads (at exit).
    void shutdown() { threads_.cancelAll(); }
    DownloadThreads& threads() { return threads_; }

private:
    void startDownload(const Text& mediaUrl);
    void applyProgress(qint64 rowId, const ProgressView& view);
    void applyOutcome(qint64 rowId, bool ok);
    void setRowState(int row, const Text& state);
    Text rowText(int row, int column) const;

    MainWindow& window_;
    RunState& runState_;
    DownloadThreads threads_;
    Text siteRoot_;
    bool pollInFlight_ = false;
    // The page the browser showed before the current row's page was asked for:
    // a read from it belongs to the previous row and is not taken.
    QString previousPage_;
    QString requestedPage_;
    // Bytes each downloading row had at the previous watchdog tick.
    int64_t watchedRowId_ = 0;
    std::optional<int64_t> watchedBytes_;
};

} // namespace zd
