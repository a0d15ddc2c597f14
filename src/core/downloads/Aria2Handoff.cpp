/*
 * Carries aria2 work between the UI thread and one worker thread. `send` and `checkDaemon` build a
 * `Call` from values read on the UI thread and push it onto `calls_`. `work` takes the calls one
 * at a time, decides each one and pushes a `Result` onto `results_`. Back on the UI thread,
 * `deliverResults` applies each result to the track table and emits the signals. `pending_` holds
 * the rows with a call out, from `send` until `apply`.
 */
#include "core/downloads/Aria2Handoff.h"

#include "aria2/Aria2Rpc.h"
#include "extract/RowState.h"
#include "text/Codec.h"
#include "text/Text.h"

namespace zd {

// The worker starts running `work` as soon as `worker_` is made. `results_` calls `deliverResults`
// on this object's side whenever the worker pushes a result.
Aria2Handoff::Aria2Handoff(TrackTable& tracks, std::string rpcUrl, std::string secret, QObject* parent)
    : QObject(parent), tracks_(tracks), url_(std::move(rpcUrl)), secret_(std::move(secret)),
      results_(this, [this] { deliverResults(); }), worker_([this] { work(); }) {}

Aria2Handoff::~Aria2Handoff() {
    shutdown();
}

// The flag goes first so that results still waiting to be delivered are dropped. The cancel flag
// is shared with the worker's calls, so the call under way can end early. The `joinable` check
// makes a second `shutdown` (from the destructor) harmless.
void Aria2Handoff::shutdown() {
    shutDown_ = true;
    // Only this thread queues calls: what waits is dropped, and nothing comes after.
    calls_.drain();
    calls_.close();
    cancel_->store(true);
    if (worker_.joinable())
        worker_.join();
}

// A version check has no row and takes no place in `pending_`.
void Aria2Handoff::checkDaemon() {
    Call call;
    call.versionCheck = true;
    calls_.push(std::move(call));
}

void Aria2Handoff::send(int64_t rowId, const Text& mediaUrl, const RunSettings& settings) {
    const TrackRecord* record = tracks_.record(tracks_.rowOfId(rowId));
    // A deleted row has no record. A row already in `pending_` keeps the call it has out.
    if (shutDown_ || !record || pending_.count(rowId))
        return;
    // Everything the worker needs is read here, on the UI thread, and handed over as values.
    Call call;
    call.rowId = rowId;
    call.job = downloadJobFor(*record, mediaUrl, settings);
    call.entry = aria2EntryFor(*record, mediaUrl, settings);
    pending_.insert(rowId);
    calls_.push(std::move(call));
}

void Aria2Handoff::work() {
    Aria2Rpc rpc(url_, secret_, cancel_);
    while (std::optional<Call> next = calls_.waitPop()) {
        const Call& call = *next;
        Result result;
        result.versionCheck = call.versionCheck;
        result.rowId = call.rowId;
        // The order of the checks decides the answer: a complete file already in the folder wins
        // over a refusal, and only an entry that passes both reaches the daemon.
        if (call.versionCheck) {
            result.error = rpc.checkVersion();
        } else if (call.job.skipExisting && completeInFolder(call.job, cancel_)) {
            result.complete = true;
        } else if (std::string refusal = aria2Refusal(call.job.proxy, call.entry); !refusal.empty()) {
            result.refusal = std::move(refusal);
        } else {
            Aria2Rpc::Added added = rpc.addUri(call.entry);
            result.gid = std::move(added.gid);
            result.error = std::move(added.error);
        }
        results_.push(std::move(result));
    }
}

void Aria2Handoff::deliverResults() {
    // Results drained after shutdown are dropped without being applied.
    for (const Result& result : results_.drain()) {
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
    // The row was deleted while its call was out; `rowFinished` still follows so that its slot
    // frees.
    if (row < 0) {
        emit rowFinished(result.rowId, false, false);
        return;
    }
    if (result.complete) {
        emit rowNoted(result.rowId,
                      RowNote{RowNote::Kind::skipped, utf8ToCp936(completeFileNote) + tracks_.record(row)->fileName});
        tracks_.setState(row, RowState::complete);
        emit rowFinished(result.rowId, true, true);
    } else if (!result.gid.empty()) {
        tracks_.setState(row, RowState::handedOff);
        emit rowHandedOff(result.rowId, result.gid);
        emit rowFinished(result.rowId, true, true);
    } else {
        // A refusal is reported as it stands. Otherwise the daemon's error text is used.
        const std::string why = result.refusal.empty() ? "交给 aria2 失败：" + result.error : result.refusal;
        emit rowNoted(result.rowId, RowNote{RowNote::Kind::failed, utf8ToCp936(why)});
        tracks_.setState(row, RowState::failed);
        emit rowFinished(result.rowId, false, true);
    }
}

Aria2Entry aria2EntryFor(const TrackRecord& record, const Text& mediaUrl, const RunSettings& settings) {
    // An unset speed limit is passed as 0.
    return aria2EntryOf(downloadJobFor(record, mediaUrl, settings), settings.rateLimit.value_or(0));
}

std::string aria2Refusal(const Text& proxy, const Aria2Entry& entry) {
    // The proxy is checked first, so an entry with both faults reports the proxy.
    if (!aria2TakesProxy(proxy))
        return "aria2 不支持 SOCKS 代理，未交给 aria2";
    if (const std::string odd = aria2OddEntryInFolder(entry); !odd.empty())
        return aria2OddEntryNote + odd;
    return {};
}

} // namespace zd
