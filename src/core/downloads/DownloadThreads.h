#pragma once
// The download threads of a run. Each download is bound to its row when its
// link is found and runs on a thread of its own; its reports and its outcome,
// addressed by row id, cross to the UI thread through a hand-off queue and
// come out of a mailbox that spaces the progress. At exit every running
// transfer is cancelled and its thread joined.

#include "core/threads/HandoffQueue.h"
#include "download/ProgressDisplay.h"
#include "download/ReportMailbox.h"
#include "download/TrackDownload.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zd {

class DownloadThreads : public QObject {
    Q_OBJECT
public:
    explicit DownloadThreads(QObject* parent = nullptr);
    ~DownloadThreads() override; // cancels and joins every download

    // Starts job on a new thread for the row with rowId. Refused (false) while
    // that row has a download running, or another running download writes
    // the file job would write: one file never has two writers.
    bool start(int64_t rowId, DownloadJob job);
    bool isRunning(int64_t rowId) const;
    // The row's download is pausing between attempts, as the retry rules or
    // the server asked: it receives nothing then, and has not stalled.
    bool isPausing(int64_t rowId) const;
    // A running download writes the file job would write.
    bool targetInUse(const DownloadJob& job) const;

    // Bytes received so far by the running download of rowId, if there is one.
    std::optional<int64_t> bytesReceived(int64_t rowId) const;
    // Cancels the running download of rowId; it then ends as failed.
    void cancel(int64_t rowId);
    // Cancels every download and waits for their threads.
    void cancelAll();
    int runningCount() const;
    // The rows whose downloads are running.
    std::vector<int64_t> runningRows() const;

    // For tests: a transfer that receives nothing for this long fails.
    void setStallTimeoutSeconds(int32_t seconds) { stallTimeoutSeconds_ = seconds; }
    // For tests: how long one second of a retry's back-off lasts.
    void setRetryWaitUnit(std::chrono::milliseconds unit) { retryWaitUnit_ = unit; }

signals:
    // On the UI thread, in the order the download made them, progress at most
    // once per row every 30 ms (its latest view); the outcome is the last.
    void progressed(qint64 rowId, const zd::ProgressView& view);
    // A retry is coming, in plain words.
    void noticed(qint64 rowId, const zd::Text& notice);
    // A reply told the media's size and validator.
    void identified(qint64 rowId, const zd::MediaIdentity& identity);
    void finished(qint64 rowId, const zd::DownloadOutcome& outcome);

private:
    struct Download {
        int64_t rowId = 0;
        std::string target; // the file it writes, as a normal path
        CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<int64_t>> bytes = std::make_shared<std::atomic<int64_t>>(0);
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<bool>> pausing = std::make_shared<std::atomic<bool>>(false);
        std::thread thread;
    };

    void reapFinished();
    void deliverReports();

    HandoffQueue<DownloadReport> reports_; // pushed by the threads, which end before it
    ReportMailbox mailbox_;                // the UI thread's only
    QTimer withheldProgressTimer_;         // delivers progress held back by the coalescing
    std::list<Download> downloads_;        // touched on the UI thread only
    int32_t stallTimeoutSeconds_ = 30;
    std::chrono::milliseconds retryWaitUnit_{1000};
};

} // namespace zd
