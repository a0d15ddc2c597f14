/*
 * Exercises the category-page path end to end: finding a page's site root, resolving links and
 * judging which may be opened, reading track rows out of page text, and fetching the page over
 * HTTP from local servers. FakeSite serves well-formed pages and records each request; FaultServer
 * answers a route with a body that is large, slow, silent or cut short, or with a sequence of
 * answers. Page text is written in UTF-8 and handed over in code page 936 through utf8ToCp936, and
 * read back with cp936ToUtf8. The fetch tests also check that size and time limits, retries of cut
 * pages and a cancel flag bound how long a fetch takes and what it returns.
 */
#include "extract/CategoryExtraction.h"
#include "extract/RowState.h"
#include "extract/SiteAddress.h"
#include "support/FakeSite.h"
#include "support/FaultServer.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zd {
namespace {

using test::FakeSite;
using test::FaultResponse;
using test::FaultServer;
using test::Track;

// Track ids run from 1001 upward while names are 舞曲1, 舞曲2 and so on, so a row's number and its
// link's id can be told apart.
std::vector<Track> numberedTracks(int count) {
    std::vector<Track> tracks;
    for (int i = 1; i <= count; ++i)
        tracks.push_back({std::to_string(1000 + i), utf8ToCp936("舞曲" + std::to_string(i))});
    return tracks;
}

// The root keeps scheme, host and port and drops path and query; the scheme is lowercased but the
// host keeps its case, a missing scheme becomes http, an IPv6 literal keeps its brackets, and an
// empty address gives an empty root.
TEST(SiteAddress, RootIsTheSchemeHostAndPortOfThePage) {
    EXPECT_EQ(siteRootOf("http://www.zarvo.example/sort/c1/1.html"), "http://www.zarvo.example/");
    EXPECT_EQ(siteRootOf("HTTPS://Host.example:8443/a?b"), "https://Host.example:8443/");
    EXPECT_EQ(siteRootOf("127.0.0.1:8080/sort/c1/1.html"), "http://127.0.0.1:8080/");
    EXPECT_EQ(siteRootOf(""), "");
    EXPECT_EQ(siteRootOf("http://[::1]:8080/sort/c1/1.html"), "http://[::1]:8080/");
}

// Against a page in /sort/c1/ with a query: a bare name replaces the last segment, '../' climbs
// but never above the root (three levels up still lands at /), '//' takes the page's scheme, and a
// lone query replaces only the query.
TEST(SiteAddress, LinksResolveAsInABrowser) {
    const Text page = "http://h.example:81/sort/c1/1.html?p=2";
    struct Case {
        Text link, expected;
    } cases[] = {
        {"/play/1.html", "http://h.example:81/play/1.html"},
        {"http://other.example/play/2.html", "http://other.example/play/2.html"},
        {"//cdn.example/x.html", "http://cdn.example/x.html"},
        {"3.html", "http://h.example:81/sort/c1/3.html"},
        {"../c2/4.html?x=1", "http://h.example:81/sort/c2/4.html?x=1"},
        {"../../../5.html", "http://h.example:81/5.html"},
        {"?p=3", "http://h.example:81/sort/c1/1.html?p=3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveLink(page, c.link), c.expected) << c.link;
}

// Only http and https addresses with a host pass, in any letter case; other schemes, a single
// slash after the scheme, an empty host, text with no scheme, and a line feed or DEL byte are all
// refused.
TEST(SiteAddress, OnlyWebAddressesAreOpened) {
    for (const Text& web : {Text("http://h.example/play/1.html"), Text("HTTPS://h.example:8443/a b?c"),
                            Text("http://user@h.example/x"), Text("http://[::1]:8080/x")})
        EXPECT_TRUE(isWebAddress(web)) << web;
    for (const Text& other :
         {Text("file:///etc/passwd"), Text("javascript:alert(1)"), Text("JavaScript:location='http://x/'"),
          Text("data:text/html,<b>x</b>"), Text("ftp://h.example/x.mp4"), Text("about:blank"), Text("http:/x"),
          Text("http://"), Text("http://:80/x"), Text("/play/1.html"), Text("h.example/x"), Text(""),
          Text("http://h.example/a\nb"), Text("http://h.example/\x7f")})
        EXPECT_FALSE(isWebAddress(other)) << other;
    // A page's link resolved against the category page is judged as the browser would get it.
    EXPECT_FALSE(isWebAddress(resolveLink("http://h.example/sort/1.html", "file:///etc/passwd")));
    // The relative link is resolved first and then judged, so it passes only as the http address
    // it becomes.
    EXPECT_TRUE(isWebAddress(resolveLink("http://h.example/sort/1.html", "../play/1.html")));
}

// A count caps the rows, no count takes all 45, a count above 45 still gives 45, and zero or a
// negative count gives none; no case may add rows.
TEST(CategoryExtraction, CountLimitsRowsAndNeverInventsThem) {
    const Text page = FakeSite::categoryPageHtml(numberedTracks(45));
    const Text address = "http://h.example/sort/c1/1.html";
    struct Case {
        std::optional<int32_t> count;
        size_t rows;
    } cases[] = {{30, 30}, {std::nullopt, 45}, {50, 45}, {-1, 0}, {0, 0}, {1, 1}};
    for (const Case& c : cases) {
        const auto rows = extractTrackRows(page, {}, c.count, address);
        // The message prints "all" when the count is unset.
        ASSERT_EQ(rows.size(), c.rows) << (c.count ? std::to_string(*c.count) : "all");
        // Rows keep page order, are numbered from 1 although track ids start at 1001, and all
        // start in the waiting state.
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].number, std::to_string(i + 1));
            EXPECT_EQ(cp936ToUtf8(rows[i].name), "舞曲" + std::to_string(i + 1));
            EXPECT_EQ(rows[i].link, "http://h.example/play/" + std::to_string(1001 + i) + ".html");
            EXPECT_EQ(rows[i].state, RowState::waiting);
        }
    }
}

// The long title is 15 of one two-byte character followed by 60 of another; only the trailing 60
// are kept as the name.
TEST(CategoryExtraction, ExpressionCorners) {
    Text longTitle;
    for (int i = 0; i < 75; ++i)
        longTitle += (i < 15) ? "\xB0\xA1" /* 啊 */ : "\xCE\xAD" /* 苇 */;
    const Text page = "<li><span class='e'><A href=/play/1.html target=zarvo title=\"" + longTitle +
                      "\">x</A>\r\n"
                      "<li><SPAN CLASS='E'><a HREF=/play/2.html TARGET=ZARVO TITLE=\"small\">x</a>\r\n"
                      "<li><span class='e'><A href=/play/3.html\r\n target=zarvo title=\"broken\">x</A>\r\n"
                      "<li><span class='e'><A href=http://abs.example/4.html target=zarvo title=\"abs\">x</A>\r\n";
    // Upper-case markup still matches, the anchor split by CR LF is not found, and the absolute
    // link is kept as written, leaving three rows.
    const auto rows = extractTrackRows(page, {}, std::nullopt, "http://h.example/sort/c1/1.html");
    ASSERT_EQ(rows.size(), 3u);
    // At two bytes each, the 60 characters are 120 bytes: the cut counts characters, not bytes.
    Text last60;
    for (int i = 0; i < 60; ++i)
        last60 += "\xCE\xAD";
    EXPECT_EQ(rows[0].name, last60);
    EXPECT_EQ(rows[1].name, "small");
    EXPECT_EQ(rows[1].link, "http://h.example/play/2.html");
    EXPECT_EQ(rows[2].name, "abs");
    EXPECT_EQ(rows[2].link, "http://abs.example/4.html");
}

TEST(CategoryExtraction, FetchesThePageFromTheSite) {
    FakeSite site;
    site.addCategoryPage("/sort/c1/1.html", numberedTracks(12));
    // Twelve tracks against a count of 30 give twelve rows; the count never adds any.
    const auto rows = extractCategoryPage(site.root() + "sort/c1/1.html", {}, 30);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[11].link, site.root() + "play/1012.html");
    // The request log is taken here, before the second fetch, so exactly one request is expected.
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/sort/c1/1.html");
    EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    // fetchCategoryPage also returns the page's title.
    EXPECT_EQ(fetchCategoryPage(site.root() + "sort/c1/1.html", {}, 30).title, utf8ToCp936("慢摇舞曲 - 苇歌音乐网"));
}

// The title as the page gives it, made one line; a page without one has none.
TEST(CategoryExtraction, ThePageTitleIsTakenAsOneLine) {
    // A name of 300 characters, longer than titleCharacters, checks the cut in the last case.
    const std::string longName(300, 'a');
    const struct {
        std::string page;
        std::string title;
    } cases[] = {
        {"<html><head><title>慢摇舞曲 - 苇歌音乐网</title></head>", "慢摇舞曲 - 苇歌音乐网"},
        {"<HTML><TITLE lang=zh>\r\n  中文\tDJ\x1b[2J  舞曲 \n</TITLE>", "中文 DJ [2J 舞曲"},
        {"<title></title>", ""},
        {"<html><body>no title</body></html>", ""},
        {"<title>cut off", ""},
        {"<title>" + longName + "</title>", longName.substr(0, titleCharacters)},
    };
    // Runs of CR, LF, tab and spaces become one space and the ends are trimmed, the escape byte is
    // dropped, and an empty, absent or unclosed title gives empty text; both sides are compared in
    // code page 936.
    for (const auto& c : cases)
        EXPECT_EQ(pageTitle(utf8ToCp936(c.page)), utf8ToCp936(c.title)) << c.page;
}

// The FakeSite is started and destroyed only to get a port with nothing listening on it.
TEST(CategoryExtraction, UnreachablePageGivesNoRows) {
    int port = 0;
    {
        FakeSite closed;
        port = closed.port();
    }
    EXPECT_TRUE(extractCategoryPage("http://127.0.0.1:" + std::to_string(port) + "/x.html", {}, 30).empty());
}

// The page comes from the site: one that is too large or too slow to arrive is
// refused with a plain reason and gives no rows.
TEST(CategoryExtraction, APageTooLargeOrTooSlowIsRefused) {
    FaultServer server;
    // 3000 tracks put the page far over the 64 KiB cap, and at 2000 bytes a second the drip route
    // needs minutes, far past the one-second bound.
    const std::string page = FakeSite::categoryPageHtml(numberedTracks(3000)); // a few hundred KiB
    FaultResponse large;
    large.body = page;
    server.route("/large.html", large);
    FaultResponse drip;
    drip.body = page;
    drip.bytesPerSecond = 2000;
    server.route("/drip.html", drip);
    FaultResponse silent;
    silent.neverAnswer = true;
    server.route("/silent.html", silent);

    CategoryLimits limits;
    limits.maxPageBytes = 64 * 1024;
    limits.maxPageSeconds = 1;
    struct Case {
        const char* path;
        const char* refusal;
    };
    const Case cases[] = {
        {"/large.html", "分类页面过大（超过 64 KiB）"},
        {"/drip.html", "分类页面超过 1 秒仍未读完"},
        {"/silent.html", "分类页面超过 1 秒仍未读完"},
    };
    // Each refusal names the bound that was passed and gives no rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        const CategoryPage refused = fetchCategoryPage(server.address(c.path), {}, std::nullopt, nullptr, limits);
        EXPECT_EQ(refused.refusal, utf8ToCp936(c.refusal));
        EXPECT_TRUE(refused.rows.empty());
        // Twenty seconds is a loose ceiling: the one-second bound must stop the drip and the
        // silent fetch long before they would end by themselves.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    // Within the bounds the same page is read whole.
    limits.maxPageBytes = static_cast<int64_t>(page.size());
    const CategoryPage whole = fetchCategoryPage(server.address("/large.html"), {}, std::nullopt, nullptr, limits);
    EXPECT_TRUE(whole.refusal.empty());
    EXPECT_EQ(whole.rows.size(), 3000u);
}

// A page cut short lists some of its tracks as if they were all: it gives no rows
// unless it comes whole when it is asked for again, within the page's time bound.
TEST(CategoryExtraction, APageCutShortIsAskedForAgainAndNeverTakenAsWhole) {
    FaultServer server;
    FaultResponse whole;
    whole.body = FakeSite::categoryPageHtml(numberedTracks(8));
    FaultResponse cut = whole;
    // Closing halfway through the body leaves the first four of the eight track lines.
    cut.closeAfter = static_cast<int64_t>(whole.body.size() / 2); // four of the eight tracks
    // A 60-second wait before asking again cannot fit within a five-second page bound, so that
    // case must not ask twice.
    CategoryLimits beyondTheBound;
    beyondTheBound.maxPageSeconds = 5;
    beyondTheBound.cutPageBackOffMs = 60'000;
    const struct {
        const char* path;
        std::vector<FaultResponse> answers; // the last one stays
        CategoryLimits limits;
        size_t rows;
        size_t requests;
    } cases[] = {
        {"/cut-then-whole.html", {cut, whole}, {}, 8, 2},
        {"/cut-every-time.html", {cut}, {}, 0, 1 + CategoryLimits{}.cutPageRetries},
        {"/no-time-to-wait.html", {cut, whole}, beyondTheBound, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The answers are served in order and the last one repeats.
        server.routeSequence(c.path, c.answers);
        const auto start = std::chrono::steady_clock::now();
        const CategoryPage page = fetchCategoryPage(server.address(c.path), {}, std::nullopt, nullptr, c.limits);
        EXPECT_EQ(page.rows.size(), c.rows);
        // A cut page is not a refusal: the status stays 200 and the refusal empty, while bodyCut
        // is set and fetched() is false whenever no rows came.
        EXPECT_EQ(page.fetched(), c.rows > 0);
        EXPECT_EQ(page.bodyCut, c.rows == 0);
        EXPECT_EQ(page.httpStatus, 200);
        EXPECT_TRUE(page.refusal.empty()) << cp936ToUtf8(page.refusal);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        // Only requests for this case's path are counted, since the server's log also holds the
        // earlier cases.
        size_t asked = 0;
        for (const auto& request : server.requests())
            asked += request.target == c.path;
        EXPECT_EQ(asked, c.requests);
    }

    // Given up while it waits to ask again: it asks no more, and ends long before the wait would.
    server.route("/given-up.html", cut);
    CategoryLimits slow;
    slow.cutPageBackOffMs = 60'000;
    std::atomic<bool> giveUp{false};
    // Requests already logged are counted first, so waiting for one more waits for this fetch's
    // first request.
    const size_t before = server.requests().size();
    std::thread signal([&] {
        server.waitForRequests(before + 1);
        giveUp.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    const CategoryPage page = fetchCategoryPage(server.address("/given-up.html"), {}, std::nullopt, &giveUp, slow);
    // The thread is joined before the checks, so it cannot outlive the locals it captures.
    signal.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(page.rows.empty());
    EXPECT_FALSE(page.fetched());
}

// Megabytes of opening markers on one line with no closing part: the matching
// ends promptly, with no rows, and a set cancel flag abandons it at once.
TEST(CategoryExtraction, AHostilePageEndsPromptly) {
    FakeSite site;
    std::string hostile;
    // 400,000 copies of an 11-byte opening marker make 4.4 MB on one line; the line feed inside
    // the title keeps the one closing part from matching.
    for (int i = 0; i < 400000; ++i)
        hostile += "e'><A href=";
    hostile += " target=zarvo title=\"x\n\">";
    site.addRaw("/hostile.html", hostile);
    const auto start = std::chrono::steady_clock::now();
    const CategoryPage page = fetchCategoryPage(site.address("/hostile.html"), {}, std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(page.rows.empty());

    site.addCategoryPage("/ok.html", numberedTracks(5));
    // The flag is already set before the call, so the fetch is abandoned with no rows and no
    // refusal text.
    std::atomic<bool> cancel{true};
    const CategoryPage abandoned = fetchCategoryPage(site.address("/ok.html"), {}, std::nullopt, &cancel);
    EXPECT_TRUE(abandoned.rows.empty());
    EXPECT_TRUE(abandoned.refusal.empty()); // abandoned by the caller: nothing to report
}

} // namespace
} // namespace zd
