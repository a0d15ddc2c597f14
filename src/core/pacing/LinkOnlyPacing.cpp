/*
 * Reads each row's media link in list order through the run's main page reader and downloads
 * nothing; each result goes to useLink. begin starts at row 0. readRow skips the rows passesOver
 * picks and moves the cursor. It then either starts a read or, for a row with an unusable link,
 * reports an empty read and moves on. onLinkRead hands on what came back and calls readRow for the
 * following row, so reads run one at a time. Passing the end halts the pacing and emits
 * passedLastRow. active_ stops both paths once halt has run.
 */
#include "core/pacing/LinkOnlyPacing.h"

#include "download/SchedulerRules.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <QTimer>

#include <algorithm>

namespace zd {
namespace {

constexpr int32_t linkOnlyPollPeriodMs = 200;

} // namespace

LinkOnlyPacing::LinkOnlyPacing(RunContext& run, QObject* parent) : RowPacing(run, parent) {
    connect(&run_.mainReader, &TrackPageReader::linkRead, this, &LinkOnlyPacing::onLinkRead);
}

void LinkOnlyPacing::begin(const Text&) {
    active_ = true;
    readRow(0);
}

void LinkOnlyPacing::halt() {
    active_ = false;
    run_.mainReader.cancel();
}

void LinkOnlyPacing::readRow(int row) {
    if (!active_)
        return;
    while (row < run_.tracks.rowCount() && passesOver(row))
        ++row;
    run_.cursor.setIndex(row);
    if (row >= run_.tracks.rowCount()) {
        halt();
        emit passedLastRow();
        return;
    }
    const int64_t rowId = run_.tracks.rowId(row);
    emit rowStarted(rowId, run_.tracks.cellText(row, TrackTable::nameColumn));
    if (!linkIsUsable(rowId)) {
        // The row has already failed inside linkIsUsable; it is still reported, with an empty
        // read.
        useLink(rowId, {});
        // On a turn of its own, so that a long run of such rows is no deep recursion.
        QTimer::singleShot(0, this, [this, row] { readRow(row + 1); });
        return;
    }
    // The interval bounds the wait for a link, but never below one second: an interval of 0 s
    // still gives each page 1000 ms.
    const int32_t timeoutMs = std::max(run_.settings().intervalSeconds.milliseconds(), 1000);
    run_.mainReader.read(
        {rowId, run_.tracks.cellText(row, TrackTable::linkColumn), linkOnlyPollPeriodMs, timeoutMs, false});
}

void LinkOnlyPacing::onLinkRead(qint64 rowId, const MediaLinkRead& read) {
    if (!active_)
        return;
    MediaLinkRead link = read;
    // A link aria2 would be handed must be a web address too.
    if (link.kind == MediaLinkRead::link && !isWebAddress(link.url)) {
        run_.downloads.failRow(rowId, utf8ToCp936("媒体链接不是网页地址"));
        link = {};
    }
    useLink(rowId, link);
    const int row = run_.tracks.rowOfId(rowId);
    // If the row was deleted while its page was read, rowOfId gives -1 and the cursor's nextIndex
    // names the row that followed it.
    readRow(row >= 0 ? row + 1 : run_.cursor.nextIndex());
}

} // namespace zd
