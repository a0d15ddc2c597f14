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
    // Media link resolved for the current row. Written on the UI thread only,
    // before the download that reads it is started.
    Text mediaUrl;
};

} // namespace zd
