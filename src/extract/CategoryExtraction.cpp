#include "extract/CategoryExtraction.h"

#include "extract/SiteAddress.h"
#include "regex/RegexMatcher.h"
#include "text/Codec.h"
#include "text/SizeText.h"
#include "transfer/CancellableWait.h"
#include "transfer/PageFetch.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace zd {

Text extractionPattern(const ExtractionMarkers& markers) {
    return joinTexts({markers.linkBefore, "(.*?)", markers.linkAfter, ".*?(.{1,60}?)", markers.nameAfter});
}

namespace {

struct Extraction {
    std::vector<TrackRow> rows;
    bool cutShort = false; // the matching stopped early: no rows are given
};

Extraction extractRows(const Text& pageText, const ExtractionMarkers& markers, std::optional<int32_t> rowCount,
                       const Text& pageAddress, const std::atomic<bool>* cancel, int32_t budgetMs) {
    RegexMatcher matcher;
    matcher.setCancelFlag(cancel);
    matcher.setTimeBudget(budgetMs);
    matcher.execute(extractionPattern(markers), pageText);
    Extraction extraction;
    // Part of a page is no list of its tracks: the rows would end at an arbitrary place.
    if (matcher.cutShort()) {
        extraction.cutShort = true;
        return extraction;
    }
    const int32_t matches = matcher.matchCount();
    // The count limits the rows; it never invents rows for matches that are not there.
    const int32_t rows = rowCount ? std::min(*rowCount, matches) : matches;

    extraction.rows.reserve(static_cast<size_t>(std::max(rows, 0)));
    for (int32_t i = 1; i <= rows; ++i) {
        TrackRow row;
        row.link = resolveLink(pageAddress, matcher.subMatchText(i, 1));
        row.name = matcher.subMatchText(i, 2);
        row.number = numberToText(i);
        extraction.rows.push_back(std::move(row));
    }
    return extraction;
}

// The page, asked for again while its body comes cut short (CategoryLimits::cutPageRetries),
// every attempt within what is left of maxPageSeconds; the last answer.
PageResponse fetchPageRetryingCut(PageRequest request, const CategoryLimits& limits) {
    using Clock = std::chrono::steady_clock;
    const bool bounded = limits.maxPageSeconds > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.maxPageSeconds);
    std::chrono::milliseconds wait(limits.cutPageBackOffMs);
    for (int32_t attempt = 0;; ++attempt) {
        if (bounded)
            request.maxMilliseconds =
                std::max<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 1);
        PageResponse response = fetchPage(request);
        if (response.bodyCut == TransferError::none || attempt >= limits.cutPageRetries)
            return response;
        // No retry that the bound would end before it began, nor one given up meanwhile.
        if ((bounded && Clock::now() + wait >= deadline) || !waitUnlessCancelled(wait, request.cancel))
            return response;
        wait *= 2;
    }
}

} // namespace

Text pageTitle(const Text& pageText) {
    // The title is in the page's head: a page's rows far below it are not searched.
    const Text head = asciiLowerCase(pageText.substr(0, 256 * 1024));
    const size_t open = head.find("<title");
    const size_t start = open == Text::npos ? Text::npos : head.find('>', open);
    const size_t end = start == Text::npos ? Text::npos : head.find("</title", start);
    if (end == Text::npos)
        return {};
    std::u16string title;
    for (const char16_t c : cp936ToUtf16(std::string_view(pageText).substr(start + 1, end - start - 1))) {
        const bool blank = c < 0x20 || c == 0x7f || c == u' ';
        if (blank && (title.empty() || title.back() == u' '))
            continue;
        title += blank ? u' ' : c;
        if (title.size() > titleCharacters)
            break;
    }
    title.resize(std::min(title.size(), titleCharacters));
    while (!title.empty() && title.back() == u' ')
        title.pop_back();
    return utf16ToCp936(title);
}

std::vector<TrackRow> extractTrackRows(const Text& pageText, const ExtractionMarkers& markers,
                                       std::optional<int32_t> rowCount, const Text& pageAddress) {
    return extractRows(pageText, markers, rowCount, pageAddress, nullptr, CategoryLimits{}.maxMatchMilliseconds).rows;
}

CategoryPage fetchCategoryPage(const Text& pageAddress, const ExtractionMarkers& markers,
                               std::optional<int32_t> rowCount, const std::atomic<bool>* cancel,
                               const CategoryLimits& limits, const Text& proxy) {
    PageRequest request;
    request.address = pageAddress;
    request.proxy = proxy;
    request.cancel = cancel;
    request.maxBodyBytes = limits.maxPageBytes;
    PageResponse response = fetchPageRetryingCut(request, limits);
    CategoryPage page;
    if (response.refusal == PageRefusal::tooLarge) {
        page.refusal = utf8ToCp936("分类页面过大（超过 " + sizeText(limits.maxPageBytes, SizeStyle::exact) + "）");
        return page;
    }
    if (response.refusal == PageRefusal::tooSlow) {
        page.refusal = utf8ToCp936("分类页面超过 " + std::to_string(limits.maxPageSeconds) + " 秒仍未读完");
        return page;
    }
    // "HTTP/1.1 200 OK": the number after the first blank.
    const Text& headers = response.headerBlock;
    const int32_t blank = findText(headers, " ");
    if (blank > 0)
        page.httpStatus = static_cast<int32_t>(textToInteger(middlePart(headers, blank + 1, 3)));
    // Part of a page would list some of its tracks as if they were all.
    if (response.bodyCut != TransferError::none) {
        page.bodyCut = true;
        return page;
    }
    // A stray zero byte must not hide the tracks after it: it reads as a blank.
    Bytes& body = response.body;
    std::replace(body.begin(), body.end(), '\0', ' ');
    Extraction extraction =
        extractRows(bytesToText(body), markers, rowCount, pageAddress, cancel, limits.maxMatchMilliseconds);
    if (extraction.cutShort && !(cancel && cancel->load()))
        page.refusal = utf8ToCp936("分类页面无法解析：匹配超出了时间或工作量的限度");
    page.rows = std::move(extraction.rows);
    page.title = pageTitle(body);
    return page;
}

std::vector<TrackRow> extractCategoryPage(const Text& pageAddress, const ExtractionMarkers& markers,
                                          std::optional<int32_t> rowCount) {
    return fetchCategoryPage(pageAddress, markers, rowCount).rows;
}

} // namespace zd
