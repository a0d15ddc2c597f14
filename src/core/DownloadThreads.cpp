/*
 * Runs each download on a thread of its own and brings its progress and outcome back to the
 * owner's thread. A thread posts into the mailbox and, when the mailbox answers that a wake is
 * needed, queues deliverReports on this object. deliverReports takes what is due and emits
 * progressed or finished for each report, and it rearms the single-shot timer for progress the
 * mailbox withholds until nextDue. Each Download shares its cancel, bytes and done flags with its
 * thread. Finished threads are joined and dropped at the next start, and all threads are cancelled
 * and joined on destruction.
 */
#include "core/DownloadThreads.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace zd {

DownloadThreads::DownloadThreads(QObject* parent) : QObject(parent) {
    withheldProgressTimer_.setSingleShot(true);
    connect(&withheldProgressTimer_, &QTimer::timeout, this, &DownloadThreads::deliverReports);
}

DownloadThreads::~DownloadThreads() {
    cancelAll();
}

void DownloadThreads::start(int64_t rowId, DownloadJob job) {
    // Finished threads are joined before a new one is added, so downloads_ holds only running ones
    // and those not yet reaped.
    reapFinished();
    Download& download = downloads_.emplace_back();
    download.rowId = rowId;
    // The thread reaches back only through the mailbox and a wake-up queued on
    // this object, which outlives it: the destructor joins it first. The wake
    // is called by name so that nothing the thread allocates is read here.
    download.thread = std::thread([this, rowId, job = std::move(job), cancel = download.cancel, bytes = download.bytes,
                                   done = download.done, stall = stallTimeoutSeconds_] {
        // postProgress and postOutcome tell whether a wake is needed, so a deliverReports call is
        // queued only then and not once per report.
        const auto wake = [this](bool needed) {
            if (needed)
                QMetaObject::invokeMethod(this, "deliverReports", Qt::QueuedConnection);
        };
        const auto report = [this, rowId, bytes, &wake](int32_t tag, const int64_t& total, const int64_t& received,
                                                        const int64_t& elapsed) {
            // A report that reportProgress turns down neither updates bytes nor reaches the
            // mailbox.
            std::optional<ProgressView> view = reportProgress(tag, total, received, elapsed);
            if (!view)
                return;
            bytes->store(received);
            wake(mailbox_.postProgress(rowId, *view));
        };
        const DownloadOutcome outcome = downloadTrack(job, report, cancel, stall);
        // A download cancelled meanwhile reports failure even when its transfer succeeded.
        wake(mailbox_.postOutcome(rowId, outcome.ok && !cancel->load()));
        // done is stored last, after the outcome is posted, so runningCount and bytesReceived
        // count the download as running until then, and a join in reapFinished does not wait long.
        done->store(true);
    });
}

void DownloadThreads::deliverReports() {
    ReportMailbox::Taken taken = mailbox_.take(ReportMailbox::Clock::now());
    if (taken.nextDue) {
        // Rounded up so the timer never fires before nextDue: 1.2 ms left waits 2 ms; a due time
        // already past starts it at 0.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*taken.nextDue - ReportMailbox::Clock::now());
        withheldProgressTimer_.start(std::max<int>(0, static_cast<int>(wait.count())));
    }
    for (const DownloadReport& report : taken.reports) {
        if (report.kind == DownloadReport::Kind::progress)
            emit progressed(report.rowId, report.view);
        else
            emit finished(report.rowId, report.ok);
    }
}

// Nothing when no download of rowId is still running, including one finished but not yet reaped.
std::optional<int64_t> DownloadThreads::bytesReceived(int64_t rowId) const {
    for (const Download& download : downloads_)
        if (download.rowId == rowId && !download.done->load())
            return download.bytes->load();
    return std::nullopt;
}

void DownloadThreads::cancel(int64_t rowId) {
    // Every entry with rowId is flagged, a finished one too, where the flag changes nothing.
    for (Download& download : downloads_)
        if (download.rowId == rowId)
            download.cancel->store(true);
}

// All flags are set before the first join, so the downloads stop together rather than one after
// another.
void DownloadThreads::cancelAll() {
    for (Download& download : downloads_)
        download.cancel->store(true);
    for (Download& download : downloads_)
        if (download.thread.joinable())
            download.thread.join();
    downloads_.clear();
}

int DownloadThreads::runningCount() const {
    int running = 0;
    for (const Download& download : downloads_)
        running += download.done->load() ? 0 : 1;
    return running;
}

void DownloadThreads::reapFinished() {
    for (auto it = downloads_.begin(); it != downloads_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = downloads_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace zd
