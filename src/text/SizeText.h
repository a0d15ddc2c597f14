#pragma once
// How a size is written for the user, everywhere it is shown: the progress
// column and the command line, the window's bytes-received label, the size
// limit a refusal names.

#include <cstdint>
#include <string>

namespace zd {

enum class SizeStyle {
    // "812 B", "3.1 KB", "7.4 MB", "1.2 GB" (units of 1024): at most three
    // digits before the point, so that the figures fit their column
    // ("1007.5 KB" reads "1.0 MB"), and always one after it.
    figures,
    // "812 B", "3 KB", "3.5 MB": a unit from its first whole one on, up to MB,
    // rounded to one place that is left out when it is 0.
    rounded,
    // "64 MiB", "512 KiB", "100 字节" (UTF-8): the largest unit the size is a
    // whole number of, as a limit is named.
    exact,
};

std::string sizeText(int64_t bytes, SizeStyle style = SizeStyle::figures);
// The received bytes in the total's unit, in the figures style: "0.1/3.1 MB".
std::string sizesText(int64_t received, int64_t total);

} // namespace zd
