#pragma once
// How a run takes its rows: one interface, one class per mode — the interval
// pacing (one row per tick of 时钟3), the fast pacing (rows as download slots
// free, links read ahead), the link-only pacing (--export-links) and the
// hand-off pacing (--aria2-rpc). A pacing
// lives for one run: begin starts it, halt ends whatever it has pending, and
// passedLastRow says it has nothing more to take (the run then ends once the
// downloads it started are over).

#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "core/browser/TrackPageReader.h"
#include "core/downloads/DownloadDispatcher.h"
#include "core/pacing/RowCursor.h"
#include "core/pacing/RunState.h"
#include "core/threads/PeriodTimer.h"
#include "text/Text.h"

#include <QObject>

#include <functional>

namespace zd {

// What a pacing works with; all of it belongs to the run.
struct RunContext {
    TrackTable& tracks;
    RunState& state;
    RowCursor& cursor;
    DownloadDispatcher& downloads;
    TrackPageReader& mainReader; // the run's page, polled by 苇歌时钟
    PeriodTimer& tick;           // 时钟3
    std::function<RunSettings()> settings;
};

class RowPacing : public QObject {
    Q_OBJECT
public:
    explicit RowPacing(RunContext& run, QObject* parent = nullptr) : QObject(parent), run_(run) {}
    // Starts taking rows; startMessage is said once the run is under way.
    virtual void begin(const Text& startMessage) = 0;
    // Takes no further row and stops every timer and page read it started;
    // downloads already running go on.
    virtual void halt() = 0;

signals:
    void message(const zd::Text& text);
    // The row's track page is opened.
    void rowStarted(qint64 rowId, const zd::Text& name);
    void passedLastRow();
    // The link-only pacing read a row's media link (noAnswer also for a link
    // that was no web address, whose row has failed).
    void linkResolved(qint64 rowId, const zd::MediaLinkRead& read);
    // The fast pacing read a row's link ahead, while the download slots were busy.
    void linkReadAhead(qint64 rowId);

protected:
    // The row's page link is a web address; otherwise the row fails without
    // being opened, and false is answered.
    bool linkIsUsable(int64_t rowId);
    Text cellOf(int64_t rowId, int column) const { return run_.tracks.cellText(run_.tracks.rowOfId(rowId), column); }

    RunContext& run_;
};

} // namespace zd
