#pragma once
// How sizes, speeds and a download's progress are written for the user, in
// the list's progress column and on the command line alike (UTF-8).

#include <cstdint>
#include <optional>
#include <string>

namespace zd {

// "812 B", "3.1 KB", "7.4 MB", "1.2 GB" (units of 1024).
std::string sizeText(int64_t bytes);
// The received bytes in the total's unit: "0.1/3.1 MB".
std::string sizesText(int64_t received, int64_t total);
// The whole percent of total that received is (0..100); nothing while the total is unknown.
std::optional<int> progressPercent(int64_t received, int64_t total);
// "42%  3.1/7.4 MB  1.2 MB/s"; without a known total "3.1 MB  1.2 MB/s".
std::string progressFigures(int64_t received, int64_t total, double bytesPerSecond);

} // namespace zd
