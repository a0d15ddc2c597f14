#pragma once
// A download's speed as a moving average over the last few seconds, so that
// it follows the link as it is now rather than since the download began.

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace zd {

class SpeedMeter {
public:
    using Clock = std::chrono::steady_clock;

    explicit SpeedMeter(std::chrono::milliseconds window = std::chrono::seconds(3)) : window_(window) {}

    // The bytes received so far, as seen at time at. A count below the last
    // (a download that started over) starts the meter afresh.
    void add(Clock::time_point at, int64_t bytes);
    // Bytes per second over the window; 0 until two counts are apart in time.
    double bytesPerSecond() const;

private:
    std::chrono::milliseconds window_;
    std::deque<std::pair<Clock::time_point, int64_t>> samples_;
};

} // namespace zd
