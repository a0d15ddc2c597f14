/*
 * Runs each download on its own std::thread, with per-download cancel, received-bytes and done
 * flags shared with the thread. The thread posts progress and its final result back to this object
 * through queued calls. start first reaps threads already done, and cancelAll raises every cancel
 * flag, then joins and drops all downloads.
 */
#include "app/DownloadThreads.h"

#include <QMetaObject>

namespace zd {

DownloadThreads::DownloadThreads(QObject* parent) : QObject(parent) {}

DownloadThreads::~DownloadThreads() {
    cancelAll();
}

void DownloadThreads::start(int64_t rowId, DownloadJob job) {
    reapFinished();
    Download& download = downloads_.emplace_back();
    download.rowId = rowId;
    // The thread reaches back only through queued calls on this object, which
    // outlives it: the destructor joins it first.
    download.thread = std::thread([this, rowId, job = std::move(job), cancel = download.cancel, bytes = download.bytes,
                                   done = download.done, stall = stallTimeoutSeconds_] {
        const auto report = [this, rowId, bytes](int32_t tag, const int64_t& total, const int64_t& received,
                                                 const int64_t& elapsed) {
            std::optional<ProgressView> view = reportProgress(tag, total, received, elapsed);
            // Progress the reporter turns down is neither counted in the bytes nor posted.
            if (!view)
                return;
            bytes->store(received);
            QMetaObject::invokeMethod(
                this, [this, rowId, view = *view] { emit progressed(rowId, view); }, Qt::QueuedConnection);
        };
        const DownloadOutcome outcome = downloadTrack(job, report, cancel, stall);
        // A cancelled download reports failure even when the transfer itself ended well.
        const bool ok = outcome.ok && !cancel->load();
        QMetaObject::invokeMethod(
            this, [this, rowId, ok] { emit finished(rowId, ok); }, Qt::QueuedConnection);
        // Set last, after the outcome is posted, so reapFinished joins only a thread with nothing
        // left to do, and bytesReceived stops answering for it.
        done->store(true);
    });
}

std::optional<int64_t> DownloadThreads::bytesReceived(int64_t rowId) const {
    for (const Download& download : downloads_)
        if (download.rowId == rowId && !download.done->load())
            return download.bytes->load();
    return std::nullopt;
}

void DownloadThreads::cancel(int64_t rowId) {
    for (Download& download : downloads_)
        if (download.rowId == rowId)
            download.cancel->store(true);
}

void DownloadThreads::cancelAll() {
    for (Download& download : downloads_)
        download.cancel->store(true);
    // Every flag goes up before any join, so the threads wind down together rather than one after
    // another.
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
