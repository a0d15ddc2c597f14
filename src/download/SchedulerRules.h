#pragma once
// The rules of a download run as plain functions over plain values: the
// window's timers call them and apply what they answer.

#include "extract/RowState.h"
#include "text/Text.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zd {

struct SchedulerStep {
    bool wait = false;      // the current row is downloading: nothing changes
    int32_t currentRow = 0; // the row to work on next, unless the tick waits or stops
    bool stop = false;      // the end of the list is reached: stop the tick
};

// One scheduler tick. The current row is left behind unless it is
// downloading; the run ends once the row index reaches or passes the number of
// rows (also when the list was shortened meanwhile). Rows after it that
// rowIsComplete says are complete are passed over in the same tick.
SchedulerStep schedulerTick(RowState currentRowState, int32_t currentRow, int32_t rowCount,
                            const std::function<bool(int32_t row)>& rowIsComplete = {});

// One watchdog tick: a downloading row that has received no new bytes since
// the previous tick has stalled. Without a previous count (the first tick
// that sees this download) nothing is judged yet.
bool watchdogTrips(RowState state, int64_t bytesNow, std::optional<int64_t> bytesAtPreviousTick);

} // namespace zd
