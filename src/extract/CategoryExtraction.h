#pragma once
// Turns a category page into rows of the track list: one row per anchor that
// the expression built from the marker texts finds.

#include "extract/RowState.h"
#include "text/Text.h"

#include <atomic>
#include <cstdint>
#include <optional>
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
    RowState state = RowState::waiting;
};

// linkBefore (.*?) linkAfter .*?(.{1,60}?) nameAfter — group 1 the link as
// written, group 2 the name (its last 60 characters when longer).
Text extractionPattern(const ExtractionMarkers& markers);

// How much of a category page the extraction takes on: the page comes from the
// site and may be hostile. Settable so that tests need not send 64 MiB.
struct CategoryLimits {
    int64_t maxPageBytes = int64_t{64} * 1024 * 1024;
    int32_t maxPageSeconds = 120; // for the whole request, connecting included
    // Matching time for one page; far beyond what an ordinary page takes (a 10 MB page
    // with 50,000 anchors matches in tens of milliseconds).
    int32_t maxMatchMilliseconds = 10'000;
    // A page whose body comes cut short (the server closed the connection half-way)
    // is asked for again this many times, the first after cutPageBackOffMs and each
    // later one after twice the wait before; every attempt within maxPageSeconds.
    int32_t cutPageRetries = 2;
    int32_t cutPageBackOffMs = 500;
};

// Rows for the matches of the expression in pageText, in page order. No
// rowCount takes every match; otherwise it limits the rows (at most that many;
// none when it is below 1). Links are resolved against
// pageAddress as a browser resolves them. A page whose matching passes the
// default limit's time gives no rows.
std::vector<TrackRow> extractTrackRows(const Text& pageText, const ExtractionMarkers& markers,
                                       std::optional<int32_t> rowCount, const Text& pageAddress);

// What the page's <title> element holds, as the page gives it, with control
// characters and runs of blanks made one blank and the ends trimmed; at most
// titleCharacters characters. Empty when there is none.
inline constexpr size_t titleCharacters = 200;
Text pageTitle(const Text& pageText);

struct CategoryPage {
    int32_t httpStatus = 0; // of the final response; 0 when none came
    std::vector<TrackRow> rows;
    // Why the page was refused, in plain words (code page 936): too large, too slow to
    // arrive, or too costly to match. Empty otherwise; a refused page has no rows.
    Text refusal;
    Text title; // the page's <title>; empty when it has none
    // Its body did not come whole, the retries included: no rows are taken from part of a page.
    bool bodyCut = false;
    bool fetched() const { return !bodyCut && httpStatus >= 200 && httpStatus < 300; }
};

// Fetches the page with a plain GET and extracts its rows; a page that cannot
// be fetched, or whose body comes cut short every time (see cutPageRetries),
// gives no rows. Zero bytes in the page read as blanks. (The rows are taken
// from whatever whole body came, whatever its status, as the window always did.)
// cancel, when given, abandons the request, and the matching, once another
// thread sets it; the result then holds no rows. proxy: the proxy to go
// through (a ProxyAddress text); empty for a direct connection.
CategoryPage fetchCategoryPage(const Text& pageAddress, const ExtractionMarkers& markers,
                               std::optional<int32_t> rowCount, const std::atomic<bool>* cancel = nullptr,
                               const CategoryLimits& limits = {}, const Text& proxy = {});
std::vector<TrackRow> extractCategoryPage(const Text& pageAddress, const ExtractionMarkers& markers,
                                          std::optional<int32_t> rowCount);

} // namespace zd
