#include "core/pacing/IntervalPacing.h"

#include "download/SchedulerRules.h"

#include <algorithm>

namespace zd {
namespace {

constexpr int32_t intervalPollPeriodMs = 2000;
constexpr int32_t pauseBeforeDownloadMs = 300;
constexpr int32_t pauseAfterFirstRowMs = 1000;

} // namespace

IntervalPacing::IntervalPacing(RunContext& run, QObject* parent) : RowPacing(run, parent) {
    firstRowPause_.setSingleShot(true);
    firstRowPause_.setInterval(pauseAfterFirstRowMs);
    connect(&firstRowPause_, &QTimer::timeout, this, [this] {
        emit message(startMessage_);
        run_.tick.setPeriod(run_.settings().intervalSeconds.milliseconds());
    });
    connect(&run_.tick, &PeriodTimer::fired, this, &IntervalPacing::onTick);
    connect(&run_.mainReader, &TrackPageReader::linkRead, this, &IntervalPacing::onLinkRead);
}

void IntervalPacing::begin(const Text& startMessage) {
    active_ = true;
    startMessage_ = startMessage;
    if (run_.state.currentRowFresh) {
        // A first row complete already (in the record of what was downloaded) is not opened again.
        int row = run_.cursor.index() >= 0 ? run_.cursor.index() : run_.cursor.nextIndex();
        while (row < run_.tracks.rowCount() && run_.tracks.state(row) == RowState::complete)
            ++row;
        run_.cursor.setIndex(row);
        if (row >= run_.tracks.rowCount()) {
            active_ = false;
            passedLast_ = true;
            emit passedLastRow();
            return;
        }
        // The first page gets a moment to load before the message and the
        // scheduler; the window goes on meanwhile.
        openCursorRow();
        firstRowPause_.start();
        return;
    }
    // Resuming: the next tick moves on from the row the run stopped on.
    run_.tick.setPeriod(run_.settings().intervalSeconds.milliseconds());
    emit message(startMessage);
}

void IntervalPacing::halt() {
    active_ = false;
    firstRowPause_.stop();
    run_.tick.setPeriod(0);
    run_.mainReader.cancel();
    pendingDownloads_.clear();
    // A row whose download never began is taken again when the run resumes.
    const int64_t current = run_.cursor.rowId();
    if (current && !run_.downloads.has(current) && run_.tracks.state(run_.tracks.rowOfId(current)) == RowState::waiting)
        run_.state.currentRowFresh = true;
}

void IntervalPacing::openCursorRow() {
    const int64_t rowId = run_.cursor.rowId();
    if (!rowId)
        return;
    run_.state.currentRowFresh = false;
    emit rowStarted(rowId, cellOf(rowId, TrackTable::nameColumn));
    if (!linkIsUsable(rowId)) {
        run_.mainReader.cancel();
        return;
    }
    run_.mainReader.read({rowId, cellOf(rowId, TrackTable::linkColumn), intervalPollPeriodMs, 0, false});
}

void IntervalPacing::onTick() {
    if (!active_)
        return;
    const int at = run_.cursor.index();
    // A deleted cursor row is behind the run: the row that followed it comes next.
    const int32_t row = at >= 0 ? at : run_.cursor.nextIndex() - 1;
    // A deleted row downloads nothing.
    const RowState state = run_.tracks.state(at).value_or(RowState::waiting);
    const SchedulerStep step = schedulerTick(state, row, run_.tracks.rowCount(), [this](int32_t next) {
        return run_.tracks.state(next) == RowState::complete;
    });
    if (step.wait)
        return;
    run_.cursor.setIndex(step.currentRow);
    if (step.stop) {
        active_ = false;
        run_.tick.setPeriod(0);
        run_.mainReader.cancel();
        passedLast_ = true;
        // A link read just before waits out its pause: its download belongs to the run.
        if (pendingDownloads_.empty())
            emit passedLastRow();
        return;
    }
    openCursorRow();
}

void IntervalPacing::onLinkRead(qint64 rowId, const MediaLinkRead& read) {
    // No answer (also for a row without a web link): the tick passes it.
    if (!active_ || passedLast_ || read.kind == MediaLinkRead::noAnswer)
        return;
    // The download belongs to the row whose page showed the link, whatever
    // row is current when the pause ends.
    pendingDownloads_[rowId] = read;
    QTimer::singleShot(pauseBeforeDownloadMs, this, [this, rowId] {
        const auto pending = pendingDownloads_.find(rowId);
        if (pending == pendingDownloads_.end())
            return;
        const MediaLinkRead link = pending->second;
        pendingDownloads_.erase(pending);
        run_.downloads.download(rowId, link);
        if (passedLast_ && pendingDownloads_.empty())
            emit passedLastRow();
    });
}

} // namespace zd
