#pragma once
// The one pause of a download thread: a sleep that its cancel flag cuts short.

#include "transfer/HttpTransfer.h"

#include <chrono>

namespace zd {

// Sleeps for duration, looking at cancel (which may be null) every 20 ms;
// false when it was cancelled meanwhile.
bool waitUnlessCancelled(std::chrono::milliseconds duration, const CancelFlag& cancel);

} // namespace zd
