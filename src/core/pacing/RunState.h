#pragma once
// What a download run shares between the window, the scheduler and the
// download threads. Lives as long as the application.

#include "text/Text.h"

#include <atomic>
#include <cstdint>

namespace zd {

struct RunState {
    // 0-based index of the track row being, or next to be, processed, as the
    // run's cursor (RowCursor, which holds the row by id) last published it.
    // A face may set it to have the next run start there.
    std::atomic<int32_t> currentRow{0};
    // The current row was set to be taken next (a restored list, failures to
    // retry) rather than left behind by a run: 开始下载 starts it itself.
    bool currentRowFresh = false;
};

} // namespace zd
