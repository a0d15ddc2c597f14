/*
 * Runs each row's download on a thread of its own. Each download shares atomic handles with the UI
 * thread: cancel, bytes received, done and pausing. The UI thread reads them for the watchdog and
 * for target checks without waiting on the thread. A thread sends progress, notices, identity and
 * its outcome through `reports_`. `deliverReports` passes them through a mailbox that may hold
 * progress back until it is due. A finished entry stays listed, inactive, until the next `start`
 * joins and drops it. `cancelAll` joins every thread.
 */
#include "core/downloads/DownloadThreads.h"

#include "transfer/CancellableWait.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace zd {
namespace {

std::string targetOf(const DownloadJob& job) {
    // The comparison works on text only. For example, `a/x/../b.mp4` and `a/b.mp4` give one
    // target.
    return mediaPathOf(job).lexically_normal().string();
}

} // namespace

// The single-shot timer calls `deliverReports` again to release progress that the mailbox
// withheld.
DownloadThreads::DownloadThreads(QObject* parent) : QObject(parent), reports_(this, [this] { deliverReports(); }) {
    withheldProgressTimer_.setSingleShot(true);
    connect(&withheldProgressTimer_, &QTimer::timeout, this, &DownloadThreads::deliverReports);
}

DownloadThreads::~DownloadThreads() {
    cancelAll();
}

bool DownloadThreads::isRunning(int64_t rowId) const {
    // Entries marked done stay in the list until they are reaped, so each check here skips them.
    return std::any_of(downloads_.begin(), downloads_.end(),
                       [rowId](const Download& download) { return download.rowId == rowId && !download.done->load(); });
}

bool DownloadThreads::isPausing(int64_t rowId) const {
    return std::any_of(downloads_.begin(), downloads_.end(), [rowId](const Download& download) {
        return download.rowId == rowId && !download.done->load() && download.pausing->load();
    });
}

bool DownloadThreads::targetInUse(const DownloadJob& job) const {
    const std::string target = targetOf(job);
    return std::any_of(downloads_.begin(), downloads_.end(), [&target](const Download& download) {
        return download.target == target && !download.done->load();
    });
}

bool DownloadThreads::start(int64_t rowId, DownloadJob job) {
    // Reaping first frees finished entries, so a row may start again after its previous download
    // ended.
    reapFinished();
    if (isRunning(rowId) || targetInUse(job))
        return false;
    Download& download = downloads_.emplace_back();
    download.rowId = rowId;
    download.target = targetOf(job);
    // The thread reaches back only through the report queue, which this
    // object outlives it with: the destructor joins it first.
    download.thread = std::thread([this, rowId, job = std::move(job), cancel = download.cancel, bytes = download.bytes,
                                   done = download.done, pausing = download.pausing, stall = stallTimeoutSeconds_,
                                   unit = retryWaitUnit_] {
        const auto report = [this, rowId, bytes](int32_t tag, const int64_t& total, const int64_t& received,
                                                 const int64_t& elapsed) {
            std::optional<ProgressView> view = reportProgress(tag, total, received, elapsed);
            // When `reportProgress` gives no view, nothing is sent and the watchdog's byte count
            // stays as it was.
            if (!view)
                return;
            bytes->store(received);
            reports_.push(DownloadReport(rowId, std::move(*view)));
        };
        DownloadHooks hooks;
        hooks.notice = [this, rowId](const Text& notice) { reports_.push(DownloadReport(rowId, notice)); };
        hooks.identified = [this, rowId](const MediaIdentity& identity) {
            reports_.push(DownloadReport(rowId, identity));
        };
        hooks.wait = [&cancel, &pausing, unit](int32_t seconds) {
            // While `pausing` is set, `isPausing` is true, so the watchdog leaves the row alone
            // during a retry wait. A cancel cuts the wait short.
            pausing->store(true);
            const bool waited = waitUnlessCancelled(seconds * unit, cancel.get());
            pausing->store(false);
            return waited;
        };
        DownloadOutcome outcome = downloadTrack(job, report, cancel, stall, hooks);
        // A cancelled download is never complete and never asks for a fresh link, so the page is
        // not opened again.
        if (cancel->load()) {
            // A cancelled download never counts as complete, whatever it had reached.
            outcome.ok = false;
            outcome.wantsFreshLink = false;
        }
        reports_.push(DownloadReport(rowId, std::move(outcome)));
        // The outcome is queued before `done` is set. A thread seen as done has therefore already
        // reported, and joining it returns promptly.
        done->store(true);
    });
    return true;
}

void DownloadThreads::deliverReports() {
    for (DownloadReport& report : reports_.drain())
        mailbox_.post(std::move(report));
    ReportMailbox::Taken taken = mailbox_.take(ReportMailbox::Clock::now());
    if (taken.nextDue) {
        // The wait is rounded up so that the timer never fires before the report is due. For
        // example, 12.3 ms ahead gives 13 ms. A wait already past due is clamped to 0.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*taken.nextDue - ReportMailbox::Clock::now());
        withheldProgressTimer_.start(std::max<int>(0, static_cast<int>(wait.count())));
    }
    for (const DownloadReport& report : taken.reports) {
        switch (report.kind) {
        case DownloadReport::Kind::progress:
            emit progressed(report.rowId, report.view);
            break;
        case DownloadReport::Kind::notice:
            emit noticed(report.rowId, report.notice);
            break;
        case DownloadReport::Kind::identity:
            emit identified(report.rowId, report.identity);
            break;
        case DownloadReport::Kind::outcome:
            emit finished(report.rowId, report.outcome);
            break;
        }
    }
}

std::optional<int64_t> DownloadThreads::bytesReceived(int64_t rowId) const {
    for (const Download& download : downloads_)
        if (download.rowId == rowId && !download.done->load())
            return download.bytes->load();
    return std::nullopt;
}

// Every entry of the row is flagged, done ones included; the flag has no effect on those.
void DownloadThreads::cancel(int64_t rowId) {
    for (Download& download : downloads_)
        if (download.rowId == rowId)
            download.cancel->store(true);
}

void DownloadThreads::cancelAll() {
    // Every thread is flagged before any join, so all of them wind down together instead of one
    // after another.
    for (Download& download : downloads_)
        download.cancel->store(true);
    for (Download& download : downloads_)
        if (download.thread.joinable())
            download.thread.join();
    downloads_.clear();
}

int DownloadThreads::runningCount() const {
    return static_cast<int>(runningRows().size());
}

std::vector<int64_t> DownloadThreads::runningRows() const {
    std::vector<int64_t> rows;
    for (const Download& download : downloads_)
        if (!download.done->load())
            rows.push_back(download.rowId);
    return rows;
}

void DownloadThreads::reapFinished() {
    for (auto it = downloads_.begin(); it != downloads_.end();) {
        // Only finished threads are joined here, so the UI thread never blocks on a running
        // transfer.
        if (it->done->load()) {
            it->thread.join();
            it = downloads_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace zd
