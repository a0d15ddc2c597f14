/*
 * Sleeps in slices of at most 20 ms until the deadline, checking the flag before each slice. A
 * cancel is therefore seen within one slice, and the last slice is cut to the time remaining.
 */
#include "transfer/CancellableWait.h"

#include <thread>

namespace zd {

bool waitUnlessCancelled(std::chrono::milliseconds duration, const std::atomic<bool>* cancel) {
    const auto cancelled = [&cancel] { return cancel && cancel->load(); };
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until && !cancelled())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
    return !cancelled();
}

} // namespace zd
