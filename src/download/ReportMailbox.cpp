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

namespace {

DownloadReport reportOf(int64_t rowId, DownloadReport::Kind kind) {
    DownloadReport report;
    report.rowId = rowId;
    report.kind = kind;
    return report;
}

} // namespace

bool ReportMailbox::postOrdered(DownloadReport report) {
    std::lock_guard lock(mutex_);
    ordered_.push_back(std::move(report));
    return wakeLocked();
}

bool ReportMailbox::postNotice(int64_t rowId, const Text& notice) {
    DownloadReport report = reportOf(rowId, DownloadReport::Kind::notice);
    report.notice = notice;
    return postOrdered(std::move(report));
}

bool ReportMailbox::postIdentity(int64_t rowId, const MediaIdentity& identity) {
    DownloadReport report = reportOf(rowId, DownloadReport::Kind::identity);
    report.identity = identity;
    return postOrdered(std::move(report));
}

bool ReportMailbox::postOutcome(int64_t rowId, const DownloadOutcome& outcome) {
    DownloadReport report = reportOf(rowId, DownloadReport::Kind::outcome);
    report.outcome = outcome;
    return postOrdered(std::move(report));
}

ReportMailbox::Taken ReportMailbox::take(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    Taken taken;
    const auto progressOf = [](int64_t rowId, ProgressView view) {
        DownloadReport report = reportOf(rowId, DownloadReport::Kind::progress);
        report.view = std::move(view);
        return report;
    };
    for (DownloadReport& report : ordered_) {
        if (report.kind == DownloadReport::Kind::outcome) {
            auto row = rows_.find(report.rowId);
            if (row != rows_.end()) {
                if (row->second.progress)
                    taken.reports.push_back(progressOf(report.rowId, std::move(*row->second.progress)));
                rows_.erase(row);
            }
        }
        taken.reports.push_back(std::move(report));
    }
    ordered_.clear();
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
