#pragma once
// What one progress report of a transfer shows: the progress bar position,
// the remaining-time text over it and the row's state. Computed here without
// widgets; the window applies the result on its own thread.

#include "extract/RowState.h"
#include "text/Text.h"

#include <cstdint>
#include <optional>

namespace zd {

// The tag a download hands to its transfer; reports with another tag are ignored.
inline constexpr int32_t progressTag = 123;

struct ProgressView {
    std::optional<int32_t> position; // 0..100; empty while the length is unknown (bar left as it is)
    Text label;                      // "剩余时间：hh:mm:ss", or the bytes received when the length is unknown
    RowState rowState = RowState::downloading; // complete once the estimate has come down to zero
    // The report's own figures, for faces that show sizes and speed.
    int64_t received = 0;
    int64_t total = 0;         // 0 while unknown
    double bytesPerSecond = 0; // average since the transfer started
};

// hours, minutes and seconds of ms, each at least two digits. Style 1 uses the
// words 小时/分/秒, styles 2, 3 and 4 the separators "-", "/" and ":"; any
// other style gives an empty text.
Text formatDuration(int32_t milliseconds, int32_t style);

// The view for one report (total and done in bytes, elapsed in milliseconds);
// nothing for a report of another tag. total <= 0 means the length is unknown.
std::optional<ProgressView> reportProgress(int32_t tag, int64_t total, int64_t done, int64_t elapsed);

} // namespace zd
