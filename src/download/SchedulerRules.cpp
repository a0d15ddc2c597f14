/*
 * Decides, for each scheduler tick, whether to wait on the current row or move past it and past
 * rows already complete, and judges a stall from two byte counts.
 */
#include "download/SchedulerRules.h"

namespace zd {

SchedulerStep schedulerTick(RowState currentRowState, int32_t currentRow, int32_t rowCount,
                            const std::function<bool(int32_t row)>& rowIsComplete) {
    SchedulerStep step;
    step.currentRow = currentRow;
    if (currentRow < rowCount && currentRowState == RowState::downloading) {
        step.wait = true;
        return step;
    }
    step.currentRow = currentRow + 1;
    // Without rowIsComplete no row is passed over; with currentRow 2, rows 3 and 4 complete and
    // rowCount 5, the step lands on 5 and stops.
    while (rowIsComplete && step.currentRow < rowCount && rowIsComplete(step.currentRow))
        ++step.currentRow;
    step.stop = step.currentRow >= rowCount;
    return step;
}

bool watchdogTrips(RowState state, int64_t bytesNow, std::optional<int64_t> bytesAtPreviousTick) {
    return state == RowState::downloading && bytesAtPreviousTick && *bytesAtPreviousTick == bytesNow;
}

} // namespace zd
