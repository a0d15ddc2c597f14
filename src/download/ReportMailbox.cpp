/*
 * Collects reports on the receiving thread and releases them on take. post keeps only each row's
 * latest progress in rows_ and queues every other kind in ordered_. take first drains ordered_ in
 * order, putting a row's pending progress just before its outcome and forgetting that row. It then
 * releases the remaining rows' progress, withholding any row delivered within progressSpacing_ and
 * reporting when the earliest becomes due.
 */
#include "download/ReportMailbox.h"

namespace zd {

void ReportMailbox::post(DownloadReport report) {
    if (report.kind == DownloadReport::Kind::progress)
        rows_[report.rowId].progress = std::move(report.view);
    else
        ordered_.push_back(std::move(report));
}

ReportMailbox::Taken ReportMailbox::take(Clock::time_point now) {
    Taken taken;
    for (DownloadReport& report : ordered_) {
        if (report.kind == DownloadReport::Kind::outcome) {
            auto row = rows_.find(report.rowId);
            if (row != rows_.end()) {
                if (row->second.progress)
                    taken.reports.push_back(DownloadReport(report.rowId, std::move(*row->second.progress)));
                // Erasing the row also drops its delivery time, so progress posted later under the
                // same rowId is not held back.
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
        taken.reports.push_back(DownloadReport(rowId, std::move(*row.progress)));
        row.progress.reset();
        row.delivered = now;
    }
    return taken;
}

} // namespace zd
