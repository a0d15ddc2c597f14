// Category pages that are broken or huge: the extraction stays correct.

#include "extract/CategoryExtraction.h"
#include "support/FakeSite.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

using test::FakeSite;
using test::Track;

// Zero bytes are put before the first and the last list item; both tracks must still be found, so
// a NUL byte does not end the reading.
TEST(BadInput, ZeroBytesDoNotHideTheTracksAfterThem) {
    FakeSite site;
    std::string page = FakeSite::categoryPageHtml({{"1", "one"}, {"2", "two"}});
    // The length argument is needed: built from a plain literal, the string would stop at the
    // first NUL and insert nothing.
    page.insert(page.find("<li>"), std::string("\0\0", 2));
    page.insert(page.rfind("<li>"), std::string(1, '\0'));
    site.addRaw("/c.html", page);
    const auto rows = extractCategoryPage(site.address("/c.html"), {}, std::nullopt);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "two");
}

TEST(BadInput, InvalidCodePageBytesAroundAnchorsAreTolerated) {
    // A lone lead byte before an anchor, an invalid pair inside a name, a lead byte at the very end.
    const std::string page = "\x81<li><span class='e'><A href=/play/1.html target=zarvo title=\"a\xFF\x30z\">x</A>\r\n"
                             "\xFE\x7F<li><span class='e'><A href=/play/2.html target=zarvo title=\"ok\">x</A>\r\n\xB0";
    // The last argument is the base that links are resolved against, as the expected link shows.
    const auto rows = extractTrackRows(page, {}, std::nullopt, "http://h.example/");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].link, "http://h.example/play/1.html");
    EXPECT_EQ(rows[1].name, "ok");
}

// A link of 10,000 'x' characters must be kept whole through resolution, and the short line after
// it must still be read.
TEST(BadInput, AVeryLongAnchorIsReadWhole) {
    const std::string longLink = "/play/" + std::string(10000, 'x') + ".html";
    const std::string page = "<li><span class='e'><A href=" + longLink + " target=zarvo title=\"long\">x</A>\r\n" +
                             FakeSite::trackLine({"2", "short"}) + "\r\n";
    const auto rows = extractTrackRows(page, {}, std::nullopt, "http://h.example/");
    ASSERT_EQ(rows.size(), 2u);
    // The base ends in a slash and the link starts with one; the expected value joins them with a
    // single slash.
    EXPECT_EQ(rows[0].link, "http://h.example" + longLink);
    EXPECT_EQ(rows[1].name, "short");
}

// The filler alone is 1,023 bytes × 100,000 = 102,300,000, short of 100 MiB (104,857,600), so the
// track lines make up the rest.
TEST(BadInput, AHundredMegabytePageWithAHundredThousandAnchors) {
    std::string page;
    // Reserving the full size up front spares repeated reallocation while the page is built.
    page.reserve(105u << 20);
    const std::string filler = "<div class='x'>" + std::string(1000, 'f') + "</div>\r\n";
    for (int i = 1; i <= 100000; ++i) {
        const std::string id = std::to_string(i);
        page += FakeSite::trackLine({id, std::string("t").append(id)});
        page += "\r\n";
        page += filler;
    }
    ASSERT_GT(page.size(), 100u << 20);
    const auto rows = extractTrackRows(page, {}, std::nullopt, "http://h.example/");
    ASSERT_EQ(rows.size(), 100000u);
    // The last row and one in the middle (index 4999 is the 5,000th) show that rows were neither
    // dropped nor reordered.
    EXPECT_EQ(rows[99999].name, "t100000");
    EXPECT_EQ(rows[99999].number, "100000");
    EXPECT_EQ(rows[4999].link, "http://h.example/play/5000.html");
}

} // namespace
} // namespace zd
