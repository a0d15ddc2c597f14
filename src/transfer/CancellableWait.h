#pragma once
// The one pause of a thread that is given up by a flag: a download's wait before
// its retry, a category page's before it is asked for again.

#include <atomic>
#include <chrono>

namespace zd {

// Sleeps for duration, looking at cancel (which may be null) every 20 ms;
// false when it was cancelled meanwhile.
bool waitUnlessCancelled(std::chrono::milliseconds duration, const std::atomic<bool>* cancel);

} // namespace zd
