#pragma once
// The interval pacing: the row at the cursor has its page opened, and 时钟3
// ticks every interval. At a tick the cursor moves on unless its row is
// downloading (rows already complete are passed over); the run has passed its last
// row when the cursor passes the end. A row's link, once its page shows it,
// is downloaded after a pause of 300 ms. The first row of a run gets a moment
// (1 s) to load before the start message and the first tick.

#include "core/pacing/RowPacing.h"

#include <QTimer>

#include <map>

namespace zd {

class IntervalPacing : public RowPacing {
    Q_OBJECT
public:
    explicit IntervalPacing(RunContext& run, QObject* parent = nullptr);
    void begin(const Text& startMessage) override;
    void halt() override;

private:
    void openCursorRow();
    void onTick();
    void onLinkRead(qint64 rowId, const MediaLinkRead& read);

    QTimer firstRowPause_;
    Text startMessage_;
    std::map<int64_t, MediaLinkRead> pendingDownloads_; // links read, waiting out the pause before their download
    bool active_ = false;
    bool passedLast_ = false;
};

} // namespace zd
