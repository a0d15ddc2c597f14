/*
 * Holds the run's row by id in id_ and writes its index into state_.currentRow on every setIndex
 * and after every removal. Before any query, sync compares that atomic with published_, so an
 * index written from outside is taken in. A removal is handled in two steps: beforeRemoval, while
 * the rows still stand, marks the cursor gone and notes the follower's id; afterRemoval then
 * publishes where that follower now stands. A model reset puts the cursor on row 0.
 */
#include "core/pacing/RowCursor.h"

#include <algorithm>

namespace zd {

RowCursor::RowCursor(TrackTable& tracks, RunState& state, QObject* parent)
    : QObject(parent), tracks_(tracks), state_(state) {
    connect(&tracks_, &TrackTable::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { beforeRemoval(first, last); });
    connect(&tracks_, &TrackTable::rowsRemoved, this, &RowCursor::afterRemoval);
    connect(&tracks_, &TrackTable::modelReset, this, [this] { setIndex(0); });
    // Rows listed after the cursor went past the end come next.
    connect(&tracks_, &TrackTable::rowsInserted, this, [this] { sync(); });
}

void RowCursor::sync() {
    if (state_.currentRow.load() != published_) {
        setIndex(state_.currentRow.load());
        return;
    }
    // With no row held yet and the published index now naming a row (rows appended after the
    // cursor passed the end), that row's id is taken.
    if (id_ == 0 && !gone_ && published_ < tracks_.rowCount())
        id_ = tracks_.rowId(published_);
}

int RowCursor::index() {
    sync();
    return gone_ ? -1 : tracks_.rowOfId(id_);
}

int64_t RowCursor::rowId() {
    sync();
    return gone_ ? 0 : id_;
}

int RowCursor::nextIndex() {
    sync();
    if (gone_)
        return nextId_ ? tracks_.rowOfId(nextId_) : tracks_.rowCount();
    const int at = tracks_.rowOfId(id_);
    // An id no longer found counts as past the last row.
    return at < 0 ? tracks_.rowCount() : at + 1;
}

void RowCursor::setIndex(int index) {
    id_ = tracks_.rowId(index);
    gone_ = false;
    nextId_ = 0;
    publish(index);
}

void RowCursor::setNextRow(int index, bool fresh) {
    setIndex(index);
    state_.currentRowFresh = fresh;
}

void RowCursor::restoreTo(int32_t keptRow) {
    // Example: keptRow 5 with rows 0–1 complete and row 2 waiting gives row 2, fresh; with no
    // earlier waiting row it stays 5.
    int row = std::clamp(keptRow, 0, tracks_.rowCount());
    for (int earlier = 0; earlier < row; ++earlier)
        if (tracks_.state(earlier) == RowState::waiting) {
            row = earlier;
            break;
        }
    setNextRow(row, tracks_.state(row) == RowState::waiting);
}

void RowCursor::publish(int index) {
    // An index of -1 is published as 0.
    published_ = std::max(index, 0);
    state_.currentRow.store(published_);
}

void RowCursor::beforeRemoval(int first, int last) {
    sync();
    const int at = gone_ ? -1 : tracks_.rowOfId(id_);
    if (at >= first && at <= last) {
        gone_ = true;
        // Example: cursor on row 3 and rows 2–4 removed: the follower is the row now at 5, found
        // before it moves.
        nextId_ = tracks_.rowId(last + 1);
    } else if (gone_ && nextId_) {
        const int next = tracks_.rowOfId(nextId_);
        // A follower removed in turn passes on to the row after this range.
        if (next >= first && next <= last)
            nextId_ = tracks_.rowId(last + 1);
    }
}

void RowCursor::afterRemoval() {
    // The published index follows the row (or, for a deleted one, where its follower now stands).
    if (gone_)
        publish(nextId_ ? tracks_.rowOfId(nextId_) : tracks_.rowCount());
    else if (id_)
        publish(tracks_.rowOfId(id_));
}

} // namespace zd
