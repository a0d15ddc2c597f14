#include "download/TransferFigures.h"

#include "text/Text.h"

#include <algorithm>
#include <cmath>

namespace zd {

std::optional<int> progressPercent(int64_t received, int64_t total) {
    if (total <= 0)
        return std::nullopt;
    const double fraction = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
    return static_cast<int>(fraction * 100);
}

double timeLeft(int64_t bytesLeft, double bytesMoved, double span) {
    const double spanLeft = static_cast<double>(bytesLeft) * span;
    // Nothing left, or no time spent yet: no time at all, never a negative zero.
    return spanLeft == 0 ? 0.0 : spanLeft / bytesMoved;
}

namespace {

std::string speedText(double bytesPerSecond) {
    // A rate measured over a very short span can be any double; only a count of bytes is shown.
    return sizeText(wholeNumberToInt64(std::floor(std::clamp(bytesPerSecond, 0.0, 1e18))).value_or(0)) + "/s";
}

} // namespace

std::string briefProgressFigures(int64_t received, int64_t total, double bytesPerSecond) {
    const std::optional<int> percent = progressPercent(received, total);
    return percent ? std::to_string(*percent) + "%  " + speedText(bytesPerSecond) : speedText(bytesPerSecond);
}

std::string progressFigures(int64_t received, int64_t total, double bytesPerSecond) {
    const std::string speed = speedText(bytesPerSecond);
    const std::optional<int> percent = progressPercent(received, total);
    if (!percent)
        return sizeText(received) + "  " + speed;
    return std::to_string(*percent) + "%  " + sizesText(received, total) + "  " + speed;
}

} // namespace zd
