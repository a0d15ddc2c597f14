#pragma once
// Turns a category page into rows of the track list: one row per anchor that
// the expression built from the marker texts finds.

#include "text/Text.h"

#include <atomic>
#include <vector>

namespace zd {

// The marker texts, inserted into the expression as they are (not escaped).
// The defaults are those of the window's hidden marker boxes.
struct ExtractionMarkers {
    Text linkBefore = "e'><A href=";
    Text linkAfter = " target=zarvo title=\"";
    Text nameBefore = "html\">"; // kept with the others; the expression does not use it
    Text nameAfter = "\">";
};

struct TrackRow {
    Text number; // running number from 1, as decimal text
    Text name;
    Text link; // absolute address of the track's page
    Text state;
};

// linkBefore (.*?) linkAfter .*?(.{1,60}?) nameAfter — group 1 the link as
// written, group 2 the name (its last 60 characters when longer).
Text extractionPattern(const ExtractionMarkers& markers);

// Rows for the matches of the expression in pageText, in page order. An empty
// rowCountText takes every match; otherwise its integer value limits the rows
// (at most that many; none when it is below 1). Links are resolved against
// pageAddress as a browser resolves them.
std::vector<TrackRow> extractTrackRows(const Text& pageText, const ExtractionMarkers& markers, const Text& rowCountText,
                                       const Text& pageAddress);

struct CategoryPage {
    int32_t httpStatus = 0; // of the final response; 0 when none came
    std::vector<TrackRow> rows;
    bool fetched() const { return httpStatus >= 200 && httpStatus < 300; }
};

// Fetches the page with a plain GET and extracts its rows; a page that cannot
// be fetched gives no rows. Zero bytes in the page read as blanks. (The rows
// are taken from whatever body came, as the window always did.)
// cancel, when given, abandons the request once another thread sets it.
CategoryPage fetchCategoryPage(const Text& pageAddress, const ExtractionMarkers& markers, const Text& rowCountText,
                               const std::atomic<bool>* cancel = nullptr);
std::vector<TrackRow> extractCategoryPage(const Text& pageAddress, const ExtractionMarkers& markers,
                                          const Text& rowCountText);

} // namespace zd
