#pragma once
// The rule by which the reports of download threads reach the UI thread, once
// they have crossed over (the threads hand them over in order; this is used on
// the receiving thread only). The receiver takes what is due.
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

    DownloadReport() = default;
    DownloadReport(int64_t row, ProgressView v) : rowId(row), kind(Kind::progress), view(std::move(v)) {}
    DownloadReport(int64_t row, Text n) : rowId(row), kind(Kind::notice), notice(std::move(n)) {}
    DownloadReport(int64_t row, MediaIdentity i) : rowId(row), kind(Kind::identity), identity(std::move(i)) {}
    DownloadReport(int64_t row, DownloadOutcome o) : rowId(row), kind(Kind::outcome), outcome(std::move(o)) {}
};

class ReportMailbox {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReportMailbox(std::chrono::milliseconds progressSpacing = std::chrono::milliseconds(30))
        : progressSpacing_(progressSpacing) {}

    // Reports in the order a download made them.
    void post(DownloadReport report);

    struct Taken {
        std::vector<DownloadReport> reports;      // in the order to deliver them
        std::optional<Clock::time_point> nextDue; // when withheld progress becomes due
    };
    // Everything due at now.
    Taken take(Clock::time_point now);

private:
    struct Row {
        std::optional<ProgressView> progress;       // the latest, not yet delivered
        std::optional<Clock::time_point> delivered; // when progress last came out
    };
    const std::chrono::milliseconds progressSpacing_;
    std::map<int64_t, Row> rows_;
    std::vector<DownloadReport> ordered_; // notices, identities and outcomes
};

} // namespace zd
