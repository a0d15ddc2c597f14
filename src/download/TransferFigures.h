#pragma once
// How speeds and a download's progress are written for the user, in the
// list's progress column and on the command line alike (UTF-8); sizes are
// written by sizeText.

#include <cstdint>
#include <optional>
#include <string>

#include "text/SizeText.h"

namespace zd {

// The whole percent of total that received is (0..100); nothing while the total is unknown.
std::optional<int> progressPercent(int64_t received, int64_t total);
// The time bytesLeft take at the speed of bytesMoved in span, in span's unit. Each face
// brings its own speed: the window the whole transfer's average (bytes so far in
// the milliseconds so far), the command line the last seconds' (bytes in one second).
double timeLeft(int64_t bytesLeft, double bytesMoved, double span);
// "42%  3.1/7.4 MB  1.2 MB/s"; without a known total "3.1 MB  1.2 MB/s".
std::string progressFigures(int64_t received, int64_t total, double bytesPerSecond);
// The same without the sizes, for where there is little room: "42%  1.2 MB/s", or "1.2 MB/s".
std::string briefProgressFigures(int64_t received, int64_t total, double bytesPerSecond);

} // namespace zd
