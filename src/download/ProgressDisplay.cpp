/*
 * Turns one raw progress report of a transfer into what its row shows. reportProgress clamps the
 * byte counts to zero or more and averages the speed since the transfer began. When the length is
 * unknown it only labels the bytes received; otherwise it sets a percentage and a remaining-time
 * label in formatDuration's style 4. formatDuration splits milliseconds by truncation into hours,
 * minutes and seconds, padded by twoDigits.
 */
#include "download/ProgressDisplay.h"

#include "download/TransferFigures.h"
#include "text/SizeText.h"

namespace zd {
namespace {

const Text remainingPrefix = "\xCA\xA3\xD3\xE0\xCA\xB1\xBC\xE4\xA3\xBA"; // 剩余时间：
const Text receivedPrefix = "\xD2\xD1\xBD\xD3\xCA\xD5\xA3\xBA";          // 已接收：

// Zeros are added only up to two characters: a text already two or more long, such as 125 hours,
// is returned unpadded.
Text twoDigits(double value) {
    Text digits = numberToText(value);
    const int32_t padding = 2 - textLength(digits);
    return padding > 0 ? repeatText("0", padding) + digits : digits;
}

} // namespace

Text formatDuration(int32_t milliseconds, int32_t style) {
    const double ms = milliseconds;
    // Hours are whole hours, minutes the whole minutes left within the hour, seconds the whole
    // seconds left within the minute: 3,725,000 ms gives 1, 2 and 5, so "01:02:05" in style 4.
    const double hours = truncateToInteger(ms / 3600000.0);
    const double minutes = truncateToInteger(zd::remainder(ms, 3600000.0) / 60000.0);
    const double seconds = truncateToInteger(zd::remainder(zd::remainder(ms, 3600000.0), 60000.0) / 1000.0);
    const Text h = twoDigits(hours), m = twoDigits(minutes), s = twoDigits(seconds);
    switch (style) {
    case 1:
        return h + "\xD0\xA1\xCA\xB1" + m + "\xB7\xD6" + s + "\xC3\xEB"; // 小时 分 秒
    case 2:
        return h + "-" + m + "-" + s;
    case 3:
        return h + "/" + m + "/" + s;
    case 4:
        return h + ":" + m + ":" + s;
    default:
        return {};
    }
}

std::optional<ProgressView> reportProgress(int32_t tag, int64_t total, int64_t done, int64_t elapsed) {
    if (tag != progressTag)
        return std::nullopt;
    ProgressView view;
    view.received = done > 0 ? done : 0;
    view.total = total > 0 ? total : 0;
    // An elapsed time of zero or less gives a speed of 0 rather than a division by zero.
    view.bytesPerSecond = elapsed > 0 ? static_cast<double>(view.received) * 1000.0 / static_cast<double>(elapsed) : 0;
    // A known total with nothing received yet also takes this path, so position stays empty and
    // the bar is left as it is.
    if (total <= 0 || done <= 0) {
        // A body without an announced length: no percentage, no estimate.
        view.label = receivedPrefix + sizeText(done > 0 ? done : 0, SizeStyle::rounded);
        return view;
    }
    const double totalBytes = static_cast<double>(total);
    const double doneBytes = static_cast<double>(done);
    const double elapsedMs = static_cast<double>(elapsed);
    // Truncation keeps the bar below 100 until every byte is in: 999 of 1000 bytes shows 99.
    view.position = truncateToInteger(doneBytes / totalBytes * 100.0);
    const double remaining = timeLeft(total - done, doneBytes, elapsedMs);
    view.label = remainingPrefix + formatDuration(truncateToInteger(remaining), 4);
    // Complete is judged from the estimate in seconds rounded to two places, so about 4 ms left
    // already counts as zero.
    if (numberToText(roundNumber(remaining / 1000.0, 2)) == "0")
        view.rowState = RowState::complete;
    return view;
}

} // namespace zd
