#include "cli/TerminalText.h"

#include "text/PercentEncoding.h"

#include <cmath>
#include <cstdio>

namespace zd {

namespace {

const char* const units[] = {"B", "KB", "MB", "GB", "TB"};

// The unit that shows bytes with one to four digits before the point.
int unitOf(int64_t bytes) {
    int unit = 0;
    for (double value = static_cast<double>(bytes); value >= 1024 && unit < 4; value /= 1024)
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

std::string progressLine(int64_t received, int64_t total, double bytesPerSecond) {
    const std::string speed = sizeText(static_cast<int64_t>(bytesPerSecond)) + "/s";
    if (total <= 0)
        return sizeText(received) + "  " + speed;
    const double fraction = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
    constexpr int barWidth = 20;
    const int filled = static_cast<int>(fraction * barWidth);
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    // Both in the total's unit: "0.1/3.1 MB".
    const std::string sizes = number(received, unitOf(total)) + "/" + sizeText(total);
    line += "  " + std::string(percent) + "  " + sizes + "  " + speed;
    if (bytesPerSecond > 0 && received < total) {
        const auto left = static_cast<int64_t>(std::ceil(static_cast<double>(total - received) / bytesPerSecond));
        char time[32];
        std::snprintf(time, sizeof time, "  %02lld:%02lld:%02lld left", static_cast<long long>(left / 3600),
                      static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
        line += time;
    }
    return line;
}

std::string aria2Entry(const std::string& mediaAddress, const std::string& fileName, const std::string& folder,
                       const std::string& referer, const std::string& userAgent) {
    // A value must not carry a line end into the next option.
    const auto oneLine = [](std::string text) {
        for (char& c : text)
            if (c == '\r' || c == '\n')
                c = ' ';
        return text;
    };
    return percentEncodeUnsafeBytes(mediaAddress) + "\n" + "  out=" + oneLine(fileName) + "\n" +
           "  dir=" + oneLine(folder) + "\n" + "  header=Referer: " + oneLine(referer) + "\n" +
           "  header=User-Agent: " + oneLine(userAgent) + "\n";
}

} // namespace zd
