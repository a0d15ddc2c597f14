#include "core/pacing/Aria2Pacing.h"

namespace zd {

Aria2Pacing::Aria2Pacing(RunContext& run, Aria2Handoff& handoff, QObject* parent)
    : LinkOnlyPacing(run, parent), handoff_(handoff) {}

void Aria2Pacing::useLink(qint64 rowId, const MediaLinkRead& read) {
    // No link shown in time: the row is passed, as a download run passes it.
    if (read.kind == MediaLinkRead::noAnswer)
        return;
    // The page's element held no link: the row fails, as a download of it would.
    if (read.kind == MediaLinkRead::noLink) {
        run_.downloads.failRow(rowId, Text());
        return;
    }
    handoff_.send(rowId, read.url, run_.settings());
}

bool Aria2Pacing::passesOver(int row) const {
    return run_.tracks.state(row) == RowState::complete;
}

} // namespace zd
