#pragma once
// What the command line prints about a download: sizes, speed, the live
// progress line, and texts from the site made safe for a terminal.

#include "download/TransferFigures.h"

#include <cstdint>
#include <string>

namespace zd {

// "[########............]  42%  3.1/7.4 MB  1.2 MB/s  00:00:05 left"; without a
// known total: the bytes received and the speed only.
std::string progressLine(int64_t received, int64_t total, double bytesPerSecond);

// text (UTF-8) as it may reach a terminal: every control character (C0, DEL
// and C1, which a terminal would act on: escape sequences, a carriage return
// that overwrites the line) becomes "?". Texts from the site pass through it.
std::string terminalSafe(const std::string& text);

} // namespace zd
