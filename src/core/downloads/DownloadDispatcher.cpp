#include "core/downloads/DownloadDispatcher.h"

#include "download/SchedulerRules.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <algorithm>

namespace zd {
namespace {

// A fresh link is looked for as often as a page can show it.
constexpr int32_t freshLinkPollMs = 200;
// An edit of the speed limit reaches running transfers within a second.
constexpr int32_t rateRefreshMs = 500;

} // namespace

DownloadDispatcher::DownloadDispatcher(TrackTable& tracks, SettingsSource settings,
                                       TrackPageReader::ProfileSource profile, PeriodTimer* watchdogTimer,
                                       QObject* parent)
    : QObject(parent), tracks_(tracks), settings_(std::move(settings)), watchdog_(watchdogTimer),
      freshLinkReader_(new TrackPageReader(std::move(profile), &freshLinkPoll_, this)) {
    connect(&threads_, &DownloadThreads::progressed, this, &DownloadDispatcher::applyProgress);
    connect(&threads_, &DownloadThreads::noticed, this, &DownloadDispatcher::applyNotice);
    connect(&threads_, &DownloadThreads::identified, this, [this](qint64 rowId, const MediaIdentity& identity) {
        tracks_.setIdentity(tracks_.rowOfId(rowId), identity.total, identity.validator);
    });
    connect(&threads_, &DownloadThreads::finished, this, &DownloadDispatcher::applyOutcome);
    connect(freshLinkReader_, &TrackPageReader::linkRead, this, &DownloadDispatcher::onFreshLink);
    connect(watchdog_, &PeriodTimer::fired, this, &DownloadDispatcher::onWatchdogTick);
    connect(&rateRefresh_, &PeriodTimer::fired, this, &DownloadDispatcher::refreshRateLimit);
}

DownloadDispatcher::~DownloadDispatcher() {
    shutdown();
    delete freshLinkReader_; // its page goes before the profile
}

void DownloadDispatcher::shutdown() {
    shutDown_ = true;
    rateRefresh_.setPeriod(0);
    freshLinkReader_->cancel();
    threads_.cancelAll();
}

void DownloadDispatcher::download(int64_t rowId, const MediaLinkRead& read) {
    if (shutDown_ || tracks_.rowOfId(rowId) < 0 || has(rowId))
        return;
    if (read.kind == MediaLinkRead::noLink) {
        failRow(rowId, Text());
        return;
    }
    startTransfer(rowId, read.url, false);
}

void DownloadDispatcher::failRow(int64_t rowId, const Text& reason) {
    if (!reason.empty())
        emit rowNoted(rowId, RowNote{RowNote::Kind::failed, reason});
    phases_.emplace(rowId, Phase::transferring);
    finish(rowId, false);
}

void DownloadDispatcher::startTransfer(int64_t rowId, const Text& mediaUrl, bool freshLink) {
    const TrackRecord* record = tracks_.record(tracks_.rowOfId(rowId));
    if (!record) {
        phases_.erase(rowId);
        emit rowFinished(rowId, false, false);
        return;
    }
    // A media link that leaves the web (file:, data:, magnet: …) is never requested.
    if (!isWebAddress(mediaUrl)) {
        failRow(rowId, utf8ToCp936("媒体链接不是网页地址"));
        return;
    }
    const RunSettings settings = settings_();
    DownloadJob job = downloadJobFor(*record, mediaUrl, settings);
    job.freshLink = freshLink;
    job.rateBudget = rateBudget_;
    if (job.keepOthersFiles)
        for (int row = 0; row < tracks_.rowCount(); ++row)
            if (tracks_.rowId(row) != rowId)
                job.otherNames.insert(tracks_.record(row)->fileName);
    // Whatever the names, two downloads never write one file.
    if (threads_.targetInUse(job)) {
        emit rowNoted(rowId, RowNote{RowNote::Kind::failed, utf8ToCp936("另一首舞曲正在写入同一个文件"), true});
        failRow(rowId, Text());
        return;
    }
    phases_[rowId] = Phase::transferring;
    refreshRateLimit();
    rateRefresh_.setPeriod(rateRefreshMs);
    threads_.start(rowId, std::move(job));
}

void DownloadDispatcher::applyProgress(qint64 rowId, const ProgressView& view) {
    // Only the outcome says a track is complete: it comes once the file is in place.
    const int row = tracks_.rowOfId(rowId);
    if (row >= 0) {
        tracks_.setState(row, RowState::downloading);
        tracks_.setTransfer(row, view.received, view.total, view.bytesPerSecond);
    }
    emit progressed(rowId, view);
}

void DownloadDispatcher::applyNotice(qint64 rowId, const Text& notice) {
    // A row between attempts is still downloading: the scheduler waits for it.
    const int row = tracks_.rowOfId(rowId);
    if (row < 0)
        return;
    tracks_.setState(row, RowState::downloading);
    emit rowNoted(rowId, RowNote{RowNote::Kind::retry, notice});
}

void DownloadDispatcher::applyOutcome(qint64 rowId, const DownloadOutcome& outcome) {
    watchedBytes_.erase(rowId);
    if (tracks_.rowOfId(rowId) < 0) {
        finish(rowId, false);
        return;
    }
    if (!outcome.note.empty())
        emit rowNoted(rowId, RowNote{RowNote::Kind::info, outcome.note});
    if (outcome.wantsFreshLink) {
        readFreshLink(rowId, outcome.reason);
        return;
    }
    const int row = tracks_.rowOfId(rowId);
    if (outcome.ok && !outcome.fileName.empty() && outcome.fileName != tracks_.record(row)->fileName) {
        emit rowNoted(rowId, RowNote{RowNote::Kind::info, utf8ToCp936("保存目录中的“") + tracks_.record(row)->fileName +
                                                              utf8ToCp936("”是另一首舞曲的文件，本曲另存为“") +
                                                              outcome.fileName + utf8ToCp936("”")});
        tracks_.setFileName(row, outcome.fileName);
    }
    if (outcome.skipped)
        emit rowNoted(rowId, RowNote{RowNote::Kind::skipped, utf8ToCp936(completeFileNote) + outcome.fileName});
    else if (!outcome.ok)
        emit rowNoted(rowId,
                      RowNote{RowNote::Kind::failed, outcome.reason, outcome.failure == TransferError::fileBusy});
    finish(rowId, outcome.ok);
}

void DownloadDispatcher::finish(int64_t rowId, bool ok) {
    phases_.erase(rowId);
    if (phases_.empty())
        rateRefresh_.setPeriod(0);
    const int row = tracks_.rowOfId(rowId);
    if (row >= 0)
        tracks_.setState(row, ok ? RowState::complete : RowState::failed);
    emit rowFinished(rowId, ok, row >= 0);
}

void DownloadDispatcher::readFreshLink(int64_t rowId, const Text& reason) {
    phases_[rowId] = Phase::readingFreshLink;
    tracks_.setState(tracks_.rowOfId(rowId), RowState::downloading);
    emit rowNoted(rowId, RowNote{RowNote::Kind::freshLink, reason + utf8ToCp936("，重新打开舞曲页面获取新的链接")});
    freshLinkReasons_[rowId] = reason;
    freshLinkQueue_.push_back(rowId);
    readNextFreshLink();
}

void DownloadDispatcher::readNextFreshLink() {
    // One page serves the rows one after another.
    if (freshLinkReader_->busy() || freshLinkQueue_.empty())
        return;
    const int64_t rowId = freshLinkQueue_.front();
    freshLinkQueue_.pop_front();
    // The page gets as long as a row gets for its link, and never less than 15 s.
    const int32_t timeoutMs = std::max(settings_().intervalSeconds.milliseconds(), 15000);
    freshLinkReader_->read(
        {rowId, tracks_.cellText(tracks_.rowOfId(rowId), TrackTable::linkColumn), freshLinkPollMs, timeoutMs, true});
}

void DownloadDispatcher::onFreshLink(qint64 rowId, const MediaLinkRead& read) {
    const Text reason = freshLinkReasons_[rowId];
    freshLinkReasons_.erase(rowId);
    if (tracks_.rowOfId(rowId) < 0 || shutDown_) {
        finish(rowId, false);
    } else if (read.kind != MediaLinkRead::link) {
        emit rowNoted(rowId, RowNote{RowNote::Kind::failed, reason});
        finish(rowId, false);
    } else {
        startTransfer(rowId, read.url, true);
    }
    readNextFreshLink();
}

void DownloadDispatcher::refreshRateLimit() {
    if (const std::optional<int64_t> rate = settings_().rateLimit)
        rateBudget_->setBytesPerSecond(*rate);
}

void DownloadDispatcher::setWatchdog(bool on, int32_t periodMs) {
    watchdog_->setPeriod(on ? periodMs : 0);
    watchedBytes_.clear();
}

void DownloadDispatcher::onWatchdogTick() {
    // Every transfer is watched on its own: only one that received nothing
    // since the previous tick, and was not pausing between attempts, is failed.
    // While the speed limit holds transfers back, none is judged: a transfer's
    // own stall bound, which leaves out its waits on the budget, still ends one
    // whose server went silent.
    const auto now = std::chrono::steady_clock::now();
    const bool heldBack = rateBudget_->heldBackSince(watchedAt_);
    watchedAt_ = now;
    std::map<int64_t, int64_t> seen;
    for (const int64_t rowId : threads_.runningRows()) {
        const std::optional<int64_t> bytes = threads_.bytesReceived(rowId);
        const int row = tracks_.rowOfId(rowId);
        if (!bytes || row < 0 || threads_.isPausing(rowId) || heldBack)
            continue;
        seen[rowId] = *bytes;
        const auto previous = watchedBytes_.find(rowId);
        const std::optional<int64_t> before =
            previous == watchedBytes_.end() ? std::nullopt : std::optional<int64_t>(previous->second);
        if (watchdogTrips(*tracks_.state(row), *bytes, before)) {
            tracks_.setState(row, RowState::failed);
            threads_.cancel(rowId);
        }
    }
    watchedBytes_ = std::move(seen);
}

} // namespace zd
