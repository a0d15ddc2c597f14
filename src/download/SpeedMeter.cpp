#include "download/SpeedMeter.h"

namespace zd {

void SpeedMeter::add(Clock::time_point at, int64_t bytes) {
    if (!samples_.empty() && bytes < samples_.back().second)
        samples_.clear();
    samples_.emplace_back(at, bytes);
    // Keep one count at or before the window's start, so the window is always spanned.
    while (samples_.size() > 2 && samples_[1].first <= at - window_)
        samples_.pop_front();
}

double SpeedMeter::bytesPerSecond() const {
    if (samples_.size() < 2)
        return 0;
    const auto& [firstAt, firstBytes] = samples_.front();
    const auto& [lastAt, lastBytes] = samples_.back();
    const double seconds = std::chrono::duration<double>(lastAt - firstAt).count();
    return seconds > 0 ? static_cast<double>(lastBytes - firstBytes) / seconds : 0;
}

} // namespace zd
