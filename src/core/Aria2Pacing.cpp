#include "core/Aria2Pacing.h"

#include "download/MediaLink.h"
#include "extract/RowStates.h"

namespace zd {

Aria2Pacing::Aria2Pacing(RunContext& run, Aria2Handoff& handoff, QObject* parent)
    : LinkOnlyPacing(run, parent), handoff_(handoff) {}

void Aria2Pacing::useLink(qint64 rowId, const Text& mediaUrl) {
    // No link shown in time: the row is passed, as a download run passes it.
    if (mediaUrl.empty())
        return;
    // The page's element held no link: the row fails, as a download of it would.
    if (compareText(mediaUrl, cutFailed) == 0) {
        run_.downloads.failRow(rowId, Text());
        return;
    }
    handoff_.send(rowId, mediaUrl, run_.settings());
}

bool Aria2Pacing::passesOver(int row) const {
    return run_.tracks.cellText(row, TrackTable::stateColumn) == rowState::finished;
}

} // namespace zd
