#include "download/TransferFigures.h"

#include "text/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zd {
namespace {

const char* const units[] = {"B", "KB", "MB", "GB", "TB"};

// The unit that shows bytes with at most three digits before the point, so
// that the figures fit their column ("1007.5 KB/s" reads "1.0 MB/s").
int unitOf(int64_t bytes) {
    int unit = 0;
    for (double value = static_cast<double>(bytes); value >= 1000 && unit < 4; value /= 1024)
        ++unit;
    return unit;
}

std::string number(int64_t bytes, int unit) {
    if (unit == 0)
        return std::to_string(bytes < 0 ? 0 : bytes);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / std::pow(1024.0, unit));
    return text;
}

} // namespace

std::string sizeText(int64_t bytes) {
    const int unit = unitOf(bytes);
    return number(bytes, unit) + " " + units[unit];
}

std::string sizesText(int64_t received, int64_t total) {
    return number(received, unitOf(total)) + "/" + sizeText(total);
}

std::optional<int> progressPercent(int64_t received, int64_t total) {
    if (total <= 0)
        return std::nullopt;
    const double fraction = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
    return static_cast<int>(fraction * 100);
}

std::string progressFigures(int64_t received, int64_t total, double bytesPerSecond) {
    // A rate measured over a very short span can be any double; only a count of bytes is shown.
    const std::string speed =
        sizeText(wholeNumberToInt64(std::floor(std::clamp(bytesPerSecond, 0.0, 1e18))).value_or(0)) + "/s";
    const std::optional<int> percent = progressPercent(received, total);
    if (!percent)
        return sizeText(received) + "  " + speed;
    return std::to_string(*percent) + "%  " + sizesText(received, total) + "  " + speed;
}

} // namespace zd
