#pragma once
// What a download run shares between the window, the scheduler and the
// download threads. Lives as long as the application.

#include "text/Text.h"

#include <atomic>
#include <cstdint>

namespace zd {

struct RunState {
    // 0-based index of the track row being, or next to be, processed. Worker
    // threads read it while the UI thread advances it.
    std::atomic<int32_t> currentRow{0};
    // The current row was set to be taken next (a restored list, failures to
    // retry) rather than left behind by a run: 开始下载 starts it itself.
    bool currentRowFresh = false;
    // Media link resolved for the current row. Written on the UI thread only,
    // before the download that reads it is started.
    Text mediaUrl;
};

} // namespace zd
