#include "extract/CategoryExtraction.h"

#include "extract/RowStates.h"
#include "extract/SiteAddress.h"
#include "fetch/WebPageFetch.h"
#include "regex/RegexMatcher.h"

#include <algorithm>

namespace zd {

Text extractionPattern(const ExtractionMarkers& markers) {
    return joinTexts({markers.linkBefore, "(.*?)", markers.linkAfter, ".*?(.{1,60}?)", markers.nameAfter});
}

std::vector<TrackRow> extractTrackRows(const Text& pageText, const ExtractionMarkers& markers, const Text& rowCountText,
                                       const Text& pageAddress) {
    RegexMatcher matcher;
    matcher.execute(extractionPattern(markers), pageText);
    const int32_t matches = matcher.matchCount();
    // The count limits the rows; it never invents rows for matches that are not there.
    const int32_t rows = rowCountText.empty() ? matches : std::min(textToInteger(rowCountText), matches);

    std::vector<TrackRow> result;
    result.reserve(static_cast<size_t>(std::max(rows, 0)));
    for (int32_t i = 1; i <= rows; ++i) {
        TrackRow row;
        row.link = resolveLink(pageAddress, matcher.subMatchText(i, 1));
        row.name = matcher.subMatchText(i, 2);
        row.state = rowState::waiting;
        row.number = numberToText(i);
        result.push_back(std::move(row));
    }
    return result;
}

CategoryPage fetchCategoryPage(const Text& pageAddress, const ExtractionMarkers& markers, const Text& rowCountText,
                               const std::atomic<bool>* cancel) {
    Text headers;
    Bytes body = WebPageFetch(pageAddress, 0, {}, nullptr, nullptr, {}, &headers, false, {}, nullptr, cancel);
    CategoryPage page;
    // "HTTP/1.1 200 OK": the number after the first blank.
    const int32_t blank = findText(headers, " ");
    if (blank > 0)
        page.httpStatus = static_cast<int32_t>(textToInteger(middlePart(headers, blank + 1, 3)));
    // A stray zero byte must not hide the tracks after it: it reads as a blank.
    std::replace(body.begin(), body.end(), '\0', ' ');
    page.rows = extractTrackRows(bytesToText(body), markers, rowCountText, pageAddress);
    return page;
}

std::vector<TrackRow> extractCategoryPage(const Text& pageAddress, const ExtractionMarkers& markers,
                                          const Text& rowCountText) {
    return fetchCategoryPage(pageAddress, markers, rowCountText).rows;
}

} // namespace zd
