#pragma once
// What the command line prints about a download: sizes, speed, the live
// progress line, and the aria2 input entry of a resolved track.

#include "download/TransferFigures.h"

#include <cstdint>
#include <string>

namespace zd {

// "[########............]  42%  3.1/7.4 MB  1.2 MB/s  00:00:05 left"; without a
// known total: the bytes received and the speed only.
std::string progressLine(int64_t received, int64_t total, double bytesPerSecond);

// One entry of an aria2 input file (aria2c -i): the media address as the
// download would request it, then indented out=, dir= and header= lines for
// the file name, the folder and the two headers the download sends. All
// arguments are UTF-8 but the address, which stays the bytes it was read as.
std::string aria2Entry(const std::string& mediaAddress, const std::string& fileName, const std::string& folder,
                       const std::string& referer, const std::string& userAgent);

} // namespace zd
