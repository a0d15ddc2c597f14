#include "download/ReportMailbox.h"

namespace zd {

bool ReportMailbox::wakeLocked() {
    const bool wake = !wakePending_;
    wakePending_ = true;
    return wake;
}

bool ReportMailbox::postProgress(int64_t rowId, const ProgressView& view) {
    std::lock_guard lock(mutex_);
    rows_[rowId].progress = view;
    return wakeLocked();
}

bool ReportMailbox::postOutcome(int64_t rowId, bool ok) {
    std::lock_guard lock(mutex_);
    outcomes_.emplace_back(rowId, ok);
    return wakeLocked();
}

ReportMailbox::Taken ReportMailbox::take(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    Taken taken;
    const auto progressOf = [](int64_t rowId, ProgressView view) {
        return DownloadReport{rowId, DownloadReport::Kind::progress, std::move(view), false};
    };
    for (const auto& [rowId, ok] : outcomes_) {
        auto row = rows_.find(rowId);
        if (row != rows_.end()) {
            if (row->second.progress)
                taken.reports.push_back(progressOf(rowId, std::move(*row->second.progress)));
            rows_.erase(row);
        }
        taken.reports.push_back(DownloadReport{rowId, DownloadReport::Kind::outcome, {}, ok});
    }
    outcomes_.clear();
    for (auto& [rowId, row] : rows_) {
        if (!row.progress)
            continue;
        if (row.delivered && now < *row.delivered + progressSpacing_) {
            const Clock::time_point due = *row.delivered + progressSpacing_;
            taken.nextDue = taken.nextDue ? std::min(*taken.nextDue, due) : due;
            continue;
        }
        taken.reports.push_back(progressOf(rowId, std::move(*row.progress)));
        row.progress.reset();
        row.delivered = now;
    }
    return taken;
}

} // namespace zd
