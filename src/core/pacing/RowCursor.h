#pragma once
// The row a run is working on, held by its id so that it stays with its row
// whatever is deleted around it. The 0-based index of that row is published
// in RunState::currentRow for the faces and the kept list. When the row
// itself is deleted, the cursor stands just before the row that followed it,
// so that moving on takes that row next.

#include "core/TrackTable.h"
#include "core/pacing/RunState.h"

#include <QObject>

namespace zd {

class RowCursor : public QObject {
    Q_OBJECT
public:
    RowCursor(TrackTable& tracks, RunState& state, QObject* parent = nullptr);

    // The cursor's row; -1 for none (its row was deleted, or the run is past the last row).
    int index();
    int64_t rowId();
    // The row after the cursor's: the one that followed a deleted cursor row.
    int nextIndex();
    // Sets the cursor to the row at index (rowCount for past the last row).
    void setIndex(int index);
    // Sets the cursor to the row the next run takes first; fresh: start takes
    // that row itself (see RunState::currentRowFresh).
    void setNextRow(int index, bool fresh);
    // A restored list's next run starts from the first waiting row at or
    // before keptRow: rows that were downloading behind it (several at once)
    // wait again. Fresh when that row waits.
    void restoreTo(int32_t keptRow);

private:
    // Takes in a change of RunState::currentRow made from outside.
    void sync();
    void publish(int index);
    void beforeRemoval(int first, int last);
    void afterRemoval();

    TrackTable& tracks_;
    RunState& state_;
    int64_t id_ = 0;     // the row's id; 0 for none
    int64_t nextId_ = 0; // with a deleted row: the row that followed it (0: none)
    bool gone_ = false;  // the cursor's row was deleted
    int32_t published_ = 0;
};

} // namespace zd
