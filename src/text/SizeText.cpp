/*
 * Writes a byte count in one of three styles. Figures picks a 1024-based unit by dividing while
 * the value is still 1000 or more. Rounded switches to KB and then MB at their first whole unit.
 * Exact uses the largest unit the count divides evenly. sizesText writes the received count in the
 * total's unit so the two share one unit.
 */
#include "text/SizeText.h"

#include "text/Text.h"

#include <cmath>
#include <cstdio>

namespace zd {
namespace {

const char* const units[] = {"B", "KB", "MB", "GB", "TB"};

int figuresUnitOf(int64_t bytes) {
    int unit = 0;
    // Dividing by 1024 while the value is 1000 or more caps the figures at three digits, up to TB.
    // For 1031680 bytes the KB value is 1007.5, still at least 1000, so it moves on to MB and
    // prints "1.0".
    for (double value = static_cast<double>(bytes); value >= 1000 && unit < 4; value /= 1024)
        ++unit;
    return unit;
}

std::string figuresNumber(int64_t bytes, int unit) {
    if (unit == 0)
        return std::to_string(bytes < 0 ? 0 : bytes);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / std::pow(1024.0, unit));
    return text;
}

std::string roundedText(int64_t bytes) {
    const double kib = 1024.0, mib = 1024.0 * 1024.0;
    if (bytes >= mib)
        return numberToText(roundNumber(static_cast<double>(bytes) / mib, 1)) + " MB";
    if (bytes >= kib)
        return numberToText(roundNumber(static_cast<double>(bytes) / kib, 1)) + " KB";
    return numberToText(bytes) + " B";
}

std::string exactText(int64_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " 字节";
}

} // namespace

std::string sizeText(int64_t bytes, SizeStyle style) {
    switch (style) {
    case SizeStyle::figures: {
        const int unit = figuresUnitOf(bytes);
        return figuresNumber(bytes, unit) + " " + units[unit];
    }
    case SizeStyle::rounded:
        return roundedText(bytes);
    case SizeStyle::exact:
        return exactText(bytes);
    }
    return {};
}

std::string sizesText(int64_t received, int64_t total) {
    return figuresNumber(received, figuresUnitOf(total)) + "/" + sizeText(total);
}

} // namespace zd
