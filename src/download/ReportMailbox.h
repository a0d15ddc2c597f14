#pragma once
// Where download threads leave their reports for the UI thread. A thread posts
// under a mutex (which the thread sanitizer can follow) and wakes the UI
// thread only when no wake is pending yet; the UI thread takes what is due.
// Progress is coalesced per row: only its latest view is kept, and a row's
// progress comes out at most once per spacing. A row's withheld progress
// comes out just before its outcome, so the outcome is always the last word.
// Notices and identities are never coalesced: they come out in the order
// they were posted, as outcomes do.

#include "download/ProgressDisplay.h"
#include "download/TrackDownload.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace zd {

struct DownloadReport {
    enum class Kind { progress, notice, identity, outcome };
    int64_t rowId = 0;
    Kind kind = Kind::progress;
    ProgressView view;       // for progress
    Text notice;             // for a notice
    MediaIdentity identity;  // for an identity
    DownloadOutcome outcome; // for an outcome
};

class ReportMailbox {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReportMailbox(std::chrono::milliseconds progressSpacing = std::chrono::milliseconds(30))
        : progressSpacing_(progressSpacing) {}

    // Any thread. Each returns true when the receiver has to be woken: the
    // first post after the receiver last took its reports.
    bool postProgress(int64_t rowId, const ProgressView& view);
    bool postNotice(int64_t rowId, const Text& notice);
    bool postIdentity(int64_t rowId, const MediaIdentity& identity);
    bool postOutcome(int64_t rowId, const DownloadOutcome& outcome);

    struct Taken {
        std::vector<DownloadReport> reports;      // in the order to deliver them
        std::optional<Clock::time_point> nextDue; // when withheld progress becomes due
    };
    // The receiver's thread: everything due at now.
    Taken take(Clock::time_point now);

private:
    struct Row {
        std::optional<ProgressView> progress;       // the latest, not yet delivered
        std::optional<Clock::time_point> delivered; // when progress last came out
    };
    bool wakeLocked();
    bool postOrdered(DownloadReport report);

    const std::chrono::milliseconds progressSpacing_;
    std::mutex mutex_;
    std::map<int64_t, Row> rows_;
    std::vector<DownloadReport> ordered_; // notices, identities and outcomes
    bool wakePending_ = false;
};

} // namespace zd
