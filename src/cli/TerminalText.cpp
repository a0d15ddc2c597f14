/*
 * Builds the live progress line a terminal shows for a download and rewrites texts from the site
 * so a terminal cannot act on them. Both functions work on bytes of UTF-8 text and keep no state.
 */
#include "cli/TerminalText.h"

#include <cmath>
#include <cstdio>

namespace zd {

// With a known total the bar fills in twentieths. For received 3.1 MB of total 7.4 MB the fraction
// is 0.419, giving 8 '#', 12 '.' and 41%. The fraction is capped at 1, so a count past the total
// still shows a full bar and 100%.
std::string progressLine(int64_t received, int64_t total, double bytesPerSecond) {
    const std::string speed = sizeText(static_cast<int64_t>(bytesPerSecond)) + "/s";
    // A total of zero or below means the size is unknown, so there is no bar, no percentage and no
    // time left.
    if (total <= 0)
        return sizeText(received) + "  " + speed;
    const double fraction = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
    constexpr int barWidth = 20;
    const int filled = static_cast<int>(fraction * barWidth);
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    line += "  " + std::string(percent) + "  " + sizesText(received, total) + "  " + speed;
    // Time left is shown only while bytes remain and the speed is positive. It is rounded up to
    // whole seconds and split into hours, minutes and seconds, so 3725 seconds shows as 01:02:05.
    if (bytesPerSecond > 0 && received < total) {
        const auto left = static_cast<int64_t>(std::ceil(timeLeft(total - received, bytesPerSecond, 1)));
        char time[64];
        std::snprintf(time, sizeof time, "  %02lld:%02lld:%02lld left", static_cast<long long>(left / 3600),
                      static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
        line += time;
    }
    return line;
}

namespace {

// The UTF-8 tail of U+200E, U+200F, U+202A to U+202E or U+2066 to U+2069:
// the marks and overrides of writing direction.
bool isDirectionMark(char second, char third) {
    const auto b = static_cast<unsigned char>(second);
    const auto c = static_cast<unsigned char>(third);
    return (b == 0x80 && (c == 0x8E || c == 0x8F || (c >= 0xAA && c <= 0xAE))) || (b == 0x81 && c >= 0xA6 && c <= 0xA9);
}

} // namespace

std::string terminalSafe(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    // Bytes are copied one by one, and only the sequences matched below are replaced. Each
    // replaced sequence becomes a single '?', so the result is never longer than the input.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            safe += '?';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            safe += '?'; // U+0080 to U+009F, among them the one-character CSI
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && isDirectionMark(text[i + 1], text[i + 2])) {
            safe += '?'; // text that reads in another order than it is stored would hide what follows
            i += 2;
        } else {
            safe += static_cast<char>(c);
        }
    }
    return safe;
}

} // namespace zd
