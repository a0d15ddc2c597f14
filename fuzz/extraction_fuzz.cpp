// Rows of the track list from an arbitrary category page.
// Input: the page bytes (zero bytes dropped, as the page text holds none).

#include "FuzzInput.h"
#include "extract/CategoryExtraction.h"
#include "extract/RowState.h"
#include "text/Codec.h"

namespace zd {
namespace {

const Text pageAddress = "http://h.example/sort/c1/1.html";

void checkRows(const std::vector<TrackRow>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const TrackRow& row = rows[i];
        ZD_FUZZ_EXPECT(row.state == RowState::waiting);
        ZD_FUZZ_EXPECT(row.number == numberToText(static_cast<int32_t>(i + 1)));
        // The name is one to sixty characters of one line.
        const size_t characters = cp936ToUtf16(row.name).size();
        ZD_FUZZ_EXPECT(characters >= 1 && characters <= 60);
        ZD_FUZZ_EXPECT(row.name.find('\n') == Text::npos && row.link.find('\n') == Text::npos);
        ZD_FUZZ_EXPECT(!row.link.empty());
    }
}

} // namespace
} // namespace zd

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zd;
    const Text page = fuzz::textOf(fuzz::bytesOf(data, size));
    const ExtractionMarkers markers;
    const std::vector<TrackRow> all = extractTrackRows(page, markers, std::nullopt, pageAddress);
    const std::vector<TrackRow> some = extractTrackRows(page, markers, 30, pageAddress);
    checkRows(all);
    checkRows(some);
    // The count only cuts the list short.
    ZD_FUZZ_EXPECT(some.size() == std::min<size_t>(all.size(), 30));
    for (size_t i = 0; i < some.size(); ++i)
        ZD_FUZZ_EXPECT(some[i].name == all[i].name && some[i].link == all[i].link);
    return 0;
}
