#pragma once
// The downloads of a run: each row's download from the moment its link is
// read until its row is complete or failed. A row is in one phase at a
// time — transferring (which includes the pauses between attempts) or reading
// a fresh link from its page in a hidden page of the dispatcher's own — and
// has at most one download; no two downloads write one file. The watchdog
// watches each transfer on its own, and a pause that the retry rules or the
// server asked for is not a stall, nor is a wait on the run's speed limit.

#include "core/RowNote.h"
#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "core/browser/TrackPageReader.h"
#include "core/downloads/DownloadThreads.h"
#include "core/threads/PeriodTimer.h"
#include "transfer/RateBudget.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QWebEngineProfile;

namespace zd {

class DownloadDispatcher : public QObject {
    Q_OBJECT
public:
    using SettingsSource = std::function<RunSettings()>;
    // watchdogTimer is the run's 时钟5: the dispatcher drives it.
    DownloadDispatcher(TrackTable& tracks, SettingsSource settings, TrackPageReader::ProfileSource profile,
                       PeriodTimer* watchdogTimer, QObject* parent = nullptr);
    ~DownloadDispatcher() override;

    // Downloads the link read from the row's page for the row. A page whose
    // element held no link, and a link that is not a web address, fail the
    // row at once; a row with a download already keeps that one.
    void download(int64_t rowId, const MediaLinkRead& read);
    // Fails the row without a download, saying why.
    void failRow(int64_t rowId, const Text& reason);
    bool has(int64_t rowId) const { return phases_.count(rowId) > 0; }
    // Downloads not yet ended: transfers running or pausing, and rows whose link is read again.
    int inFlight() const { return static_cast<int>(phases_.size()); }
    void setWatchdog(bool on, int32_t periodMs);
    // Reads the speed limit from the settings into the budget every media transfer
    // shares; a limit that does not parse leaves the one before. Also done every
    // rateRefreshMs while downloads are in flight, so that an edit counts within a second.
    void refreshRateLimit();
    // Cancels every transfer and joins its thread (at exit); nothing starts afterwards.
    void shutdown();
    DownloadThreads& threads() { return threads_; }

signals:
    void progressed(qint64 rowId, const zd::ProgressView& view);
    void rowNoted(qint64 rowId, const zd::RowNote& note);
    // The row's download ended: the file is complete in place, or it failed.
    // Also for a row deleted meanwhile (rowExists false), so that a slot frees.
    void rowFinished(qint64 rowId, bool ok, bool rowExists);

private:
    enum class Phase { transferring, readingFreshLink };

    void startTransfer(int64_t rowId, const Text& mediaUrl, bool freshLink);
    void readFreshLink(int64_t rowId, const Text& reason);
    void readNextFreshLink();
    void onFreshLink(qint64 rowId, const MediaLinkRead& read);
    void finish(int64_t rowId, bool ok);
    void onWatchdogTick();
    void applyProgress(qint64 rowId, const ProgressView& view);
    void applyNotice(qint64 rowId, const Text& notice);
    void applyOutcome(qint64 rowId, const DownloadOutcome& outcome);

    TrackTable& tracks_;
    SettingsSource settings_;
    PeriodTimer* watchdog_;
    DownloadThreads threads_;
    PeriodTimer freshLinkPoll_{QStringLiteral("freshLinkPoll")}; // before the reader that drives it
    TrackPageReader* freshLinkReader_;
    std::map<int64_t, Phase> phases_;
    std::map<int64_t, Text> freshLinkReasons_; // rows waiting for, or reading, a fresh link
    std::deque<int64_t> freshLinkQueue_;
    std::map<int64_t, int64_t> watchedBytes_; // bytes each transfer had at the previous watchdog tick
    // The previous watchdog tick.
    std::chrono::steady_clock::time_point watchedAt_;
    // The run's speed limit, shared by its media transfers; refreshed while downloads are in flight.
    std::shared_ptr<RateBudget> rateBudget_ = std::make_shared<RateBudget>();
    PeriodTimer rateRefresh_{QStringLiteral("rateRefresh")};
    bool shutDown_ = false;
};

} // namespace zd
