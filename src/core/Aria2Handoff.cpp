/*
 * Hands rows to an aria2 daemon over RPC from one worker thread, while the track table stays on
 * the UI thread. send and checkDaemon build a Call on the UI thread and queue it under mutex_.
 * work takes calls one at a time, decides whether the row is complete, refused or added, and posts
 * a Result. post schedules at most one queued deliverResults per batch, and that method applies
 * the results to the table and emits the signals. pending_ is only touched on the UI thread; it
 * keeps a row from being queued again while its call is unanswered.
 */
#include "core/Aria2Handoff.h"

#include "core/Aria2Rpc.h"
#include "extract/RowStates.h"
#include "text/Codec.h"
#include "text/Text.h"

#include <QMetaObject>

namespace zd {

// worker_ starts running work at once, so every member that work reads must already be built when
// worker_ is constructed.
Aria2Handoff::Aria2Handoff(TrackTable& tracks, std::string rpcUrl, std::string secret, QObject* parent)
    : QObject(parent), tracks_(tracks), url_(std::move(rpcUrl)), secret_(std::move(secret)),
      worker_([this] { work(); }) {}

Aria2Handoff::~Aria2Handoff() {
    shutdown();
}

// stopping_ is set under the lock so the worker's wait sees it, and calls not yet started are
// dropped. The cancel flag shared with rpc and completeInFolder is then set before joining. A
// second call finds worker_ no longer joinable and only sets the flags again.
void Aria2Handoff::shutdown() {
    shutDown_ = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        calls_.clear();
    }
    cancel_->store(true);
    callQueued_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void Aria2Handoff::checkDaemon() {
    Call call;
    call.versionCheck = true;
    queue(std::move(call));
}

void Aria2Handoff::send(int64_t rowId, const Text& mediaUrl, const RunSettings& settings) {
    const TrackRecord* record = tracks_.record(tracks_.rowOfId(rowId));
    // A row that no longer exists, a row whose call has not yet been applied, or any send after
    // shutdown is dropped without a signal.
    if (shutDown_ || !record || pending_.count(rowId))
        return;
    // Everything the worker needs is read here, on the UI thread, and handed over as values.
    Call call;
    call.rowId = rowId;
    call.job = downloadJobFor(*record, mediaUrl, settings);
    call.entry = aria2EntryFor(*record, mediaUrl, settings);
    pending_.insert(rowId);
    queue(std::move(call));
}

void Aria2Handoff::queue(Call call) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        calls_.push_back(std::move(call));
    }
    callQueued_.notify_one();
}

void Aria2Handoff::work() {
    Aria2Rpc rpc(url_, secret_, cancel_);
    for (;;) {
        Call call;
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wakeups. stopping_ is checked before any call is
            // taken, so nothing left in the queue runs after shutdown.
            callQueued_.wait(lock, [this] { return stopping_ || !calls_.empty(); });
            if (stopping_)
                return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        Result result;
        result.versionCheck = call.versionCheck;
        result.rowId = call.rowId;
        // The checks run in this order. A file already complete in the folder is reported as such
        // before any refusal, and an unusable proxy refuses before the folder is searched for an
        // odd entry.
        if (call.versionCheck) {
            result.error = rpc.checkVersion();
        } else if (call.job.skipExisting && completeInFolder(call.job, cancel_)) {
            result.complete = true;
        } else if (!aria2TakesProxy(call.job.proxy)) {
            // Without the proxy aria2 would fetch the media from the user's own address.
            result.refusal = "aria2 不支持 SOCKS 代理，未交给 aria2";
        } else if (const std::string odd = aria2OddEntryInFolder(call.entry); !odd.empty()) {
            result.refusal = aria2OddEntryNote + odd;
        } else {
            Aria2Rpc::Added added = rpc.addUri(call.entry);
            result.gid = std::move(added.gid);
            result.error = std::move(added.error);
        }
        post(std::move(result));
    }
}

void Aria2Handoff::post(Result result) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(result));
        // Only the first post after deliverResults has emptied the queue schedules another
        // delivery, so a burst of results costs one queued call.
        wake = !wakePending_;
        wakePending_ = true;
    }
    // Called by name, carrying nothing: the results wait in the queue. This
    // object outlives the worker, which its destructor joins.
    if (wake)
        QMetaObject::invokeMethod(this, "deliverResults", Qt::QueuedConnection);
}

void Aria2Handoff::deliverResults() {
    std::vector<Result> taken;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock takes every waiting result at once, and the worker can post
        // again while they are applied.
        taken.swap(results_);
        wakePending_ = false;
    }
    for (const Result& result : taken) {
        // After shutdown, the rest of the batch is dropped without signals.
        if (shutDown_)
            return;
        apply(result);
    }
}

void Aria2Handoff::apply(const Result& result) {
    if (result.versionCheck) {
        emit daemonChecked(result.error.empty(), result.error);
        return;
    }
    pending_.erase(result.rowId);
    const int row = tracks_.rowOfId(result.rowId);
    // The row was deleted while its call was under way. It is reported with rowExists false, and
    // the table is left alone.
    if (row < 0) {
        emit rowFinished(result.rowId, false, false);
        return;
    }
    if (result.complete) {
        emit rowNoted(result.rowId,
                      RowNote{RowNote::Kind::skipped, utf8ToCp936(completeFileNote) + tracks_.record(row)->fileName});
        tracks_.setCellText(row, TrackTable::stateColumn, rowState::finished);
        emit rowFinished(result.rowId, true, true);
    } else if (!result.gid.empty()) {
        tracks_.setCellText(row, TrackTable::stateColumn, rowState::handedOff);
        emit rowHandedOff(result.rowId, result.gid);
        emit rowFinished(result.rowId, true, true);
    } else {
        // A refusal is shown as it stands; an RPC failure is shown as a prefix followed by the
        // error text.
        const std::string why = result.refusal.empty() ? "交给 aria2 失败：" + result.error : result.refusal;
        emit rowNoted(result.rowId, RowNote{RowNote::Kind::failed, utf8ToCp936(why)});
        tracks_.setCellText(row, TrackTable::stateColumn, rowState::failed);
        emit rowFinished(result.rowId, false, true);
    }
}

Aria2Entry aria2EntryFor(const TrackRecord& record, const Text& mediaUrl, const RunSettings& settings) {
    // The entry is built from the same download job send uses. A missing rate limit is passed as
    // 0.
    return aria2EntryOf(downloadJobFor(record, mediaUrl, settings), settings.rateLimit.value_or(0));
}

} // namespace zd
