#include "download/SchedulerRules.h"

#include "extract/RowStates.h"

namespace zd {

SchedulerStep schedulerTick(const Text& currentRowState, int32_t currentRow, int32_t rowCount,
                            const std::function<bool(int32_t row)>& rowIsComplete) {
    SchedulerStep step;
    step.currentRow = currentRow;
    if (currentRow < rowCount && compareText(currentRowState, rowState::downloading) == 0) {
        step.wait = true;
        return step;
    }
    step.currentRow = currentRow + 1;
    while (rowIsComplete && step.currentRow < rowCount && rowIsComplete(step.currentRow))
        ++step.currentRow;
    if (step.currentRow >= rowCount)
        step.stop = true;
    else
        step.startRow = true;
    return step;
}

bool watchdogTrips(const Text& state, int64_t bytesNow, std::optional<int64_t> bytesAtPreviousTick) {
    return compareText(state, rowState::downloading) == 0 && bytesAtPreviousTick && *bytesAtPreviousTick == bytesNow;
}

} // namespace zd
