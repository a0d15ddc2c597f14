#pragma once
// Where download threads leave their reports for the UI thread. A thread posts
// under a mutex (which the thread sanitizer can follow) and wakes the UI
// thread only when no wake is pending yet; the UI thread takes what is due.
// Progress is coalesced per row: only its latest view is kept, and a row's
// progress comes out at most once per spacing. A row's withheld progress
// comes out just before its outcome, so the outcome is always the last word.

#include "download/ProgressDisplay.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace zd {

struct DownloadReport {
    enum class Kind { progress, outcome };
    int64_t rowId = 0;
    Kind kind = Kind::progress;
    ProgressView view; // for progress
    bool ok = false;   // for an outcome
};

class ReportMailbox {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReportMailbox(std::chrono::milliseconds progressSpacing = std::chrono::milliseconds(30))
        : progressSpacing_(progressSpacing) {}

    // Any thread. Each returns true when the receiver has to be woken: the
    // first post after the receiver last took its reports.
    bool postProgress(int64_t rowId, const ProgressView& view);
    bool postOutcome(int64_t rowId, bool ok);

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

    const std::chrono::milliseconds progressSpacing_;
    std::mutex mutex_;
    std::map<int64_t, Row> rows_;
    std::vector<std::pair<int64_t, bool>> outcomes_;
    bool wakePending_ = false;
};

} // namespace zd
