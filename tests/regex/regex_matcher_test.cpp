/*
 * Tests RegexMatcher, which runs a PCRE2 expression over a code page 936 subject and holds all the
 * matches for later lookup by 1-based match and group numbers. Each execute replaces what the
 * matcher held, and a rejected pattern leaves it empty; matchText, subMatchText, subMatchCount and
 * replace then read those held results. The tests cover the dialect's line ends, anchors and
 * two-byte characters, the optional quote-marker expansion, empty matches, replacement syntax, the
 * match limit, and the search in pieces that a cancel flag or time budget may stop. The last group
 * runs the track-list expression over pages built like category pages.
 */
#include "regex/RegexMatcher.h"

#include "text/Codec.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zd {
namespace {

// Test texts are written in UTF-8 here and handed over in code page 936.
Text gbk(const std::string& utf8) {
    return utf8ToCp936(utf8);
}

// The track-list expression built from the default marker texts.
const Text kExtraction = "e'><A href=(.*?) target=zarvo title=\".*?(.{1,60}?)\">";

std::string repeatUtf8(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// By default all three case variants match; a true third argument makes case count, so none match,
// and a false fifth argument stops after the first match.
TEST(RegexMatcher, DefaultsIgnoreCaseAndCollectEveryMatch) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("abc", "ABC x Abc x aBC"));
    ASSERT_EQ(matcher.matchCount(), 3);
    EXPECT_EQ(matcher.matchText(1), "ABC");
    EXPECT_EQ(matcher.matchText(2), "Abc");
    EXPECT_EQ(matcher.matchText(3), "aBC");

    EXPECT_TRUE(matcher.execute("abc", "ABC x Abc x aBC", true));
    EXPECT_EQ(matcher.matchCount(), 0);

    EXPECT_TRUE(matcher.execute("abc", "ABC x Abc x aBC", false, true, false));
    ASSERT_EQ(matcher.matchCount(), 1);
    EXPECT_EQ(matcher.matchText(1), "ABC");
}

TEST(RegexMatcher, DialectCases) {
    struct Case {
        const char* what;
        std::string pattern;
        std::string subject; // UTF-8
        bool multiline;
        int32_t count;
    };
    const std::vector<Case> cases = {
        {"dot stops at a line feed", "a.b", "a\nb", true, 0},
        {"dot crosses a carriage return", "a.b", "a\rb", true, 1},
        {"a CRLF line end is one dot short", "a..b", "a\r\nb", true, 0},
        {"caret after a line feed in multi-line mode", "^b", "a\nb\nb", true, 2},
        {"caret only at the start otherwise", "^b", "a\nb\nb", false, 0},
        {"dollar before a line feed in multi-line mode", "a$", "a\na", true, 2},
        {"dollar only at the very end otherwise", "a$", "a\na\n", false, 0},
        {"a Chinese character is one character", "^.{2}$", "苇歌", true, 1},
        {"not three characters", ".{3}", "苇歌", true, 0},
        {"Chinese literal", "歌", "苇歌苇歌", true, 2},
        {"ECMAScript unicode escape", "\\u0041", "xAx", true, 1},
        {"empty class matches nothing", "a[]", "a]", true, 0},
        {"unset back reference matches empty", "(x)?\\1y", "y", true, 1},
    };
    RegexMatcher matcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(matcher.execute(gbk(c.pattern), gbk(c.subject), false, c.multiline));
        EXPECT_EQ(matcher.matchCount(), c.count);
    }
}

// Before any execute, lookups give empty text and the count is zero.
TEST(RegexMatcher, SubMatchTextOutOfRangeOrUnsetIsEmpty) {
    RegexMatcher matcher;
    EXPECT_EQ(matcher.subMatchText(1, 1), "");
    EXPECT_EQ(matcher.matchCount(), 0);

    // Two matches with three groups; out-of-range match or group numbers, group 0, an optional
    // group that did not take part and the group of the other alternative all read as empty.
    ASSERT_TRUE(matcher.execute("(a)(x)?|(b)", "a b"));
    ASSERT_EQ(matcher.matchCount(), 2);
    EXPECT_EQ(matcher.subMatchCount(), 3);
    EXPECT_EQ(matcher.subMatchText(1, 1), "a");
    EXPECT_EQ(matcher.subMatchText(2, 3), "b");
    struct Case {
        int32_t match;
        int32_t group;
    };
    const std::vector<Case> empty = {
        {0, 1}, {3, 1}, {-1, 1}, {1, 0}, {1, 4}, {1, -1}, {1, 2}, // optional group that did not take part
        {1, 3},                                                   // the other alternative
        {2, 1},
    };
    for (const Case& c : empty) {
        SCOPED_TRACE(testing::Message() << c.match << "," << c.group);
        EXPECT_EQ(matcher.subMatchText(c.match, c.group), "");
    }
    EXPECT_EQ(matcher.matchText(0), "");
    EXPECT_EQ(matcher.matchText(3), "");
}

// With the last argument true, each quote marker becomes a double quote before compiling and
// patternText shows the expanded form; without it the pattern is kept as given.
TEST(RegexMatcher, QuoteMarkerExpandsOnlyWhenAsked) {
    const Text pattern = gbk("title=#引号(.*?)#引号");
    const Text subject = gbk("<a title=\"苇歌\">");
    RegexMatcher matcher;

    ASSERT_TRUE(matcher.execute(pattern, subject, false, true, true, true));
    ASSERT_EQ(matcher.matchCount(), 1);
    EXPECT_EQ(matcher.subMatchText(1, 1), gbk("苇歌"));
    EXPECT_EQ(matcher.patternText(), "title=\"(.*?)\"");

    ASSERT_TRUE(matcher.execute(pattern, subject));
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_EQ(matcher.patternText(), pattern);

    // Unexpanded, the marker is matched as its own characters.
    ASSERT_TRUE(matcher.execute(pattern, gbk("title=#引号x#引号")));
    ASSERT_EQ(matcher.matchCount(), 1);
    EXPECT_EQ(matcher.subMatchText(1, 1), "x");
}

// Results are replaced, not merged: a pattern with no match leaves no matches or groups behind.
TEST(RegexMatcher, EachExecuteReplacesEarlierResults) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("(a)", "aaa"));
    ASSERT_EQ(matcher.matchCount(), 3);

    ASSERT_TRUE(matcher.execute("(z)", "aaa"));
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_EQ(matcher.subMatchText(1, 1), "");
    EXPECT_EQ(matcher.subMatchCount(), 0);

    ASSERT_TRUE(matcher.execute("(a)", "aaa"));
    // A rejected pattern also drops what was held before.
    EXPECT_FALSE(matcher.execute("(a", "aaa"));
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_EQ(matcher.subMatchText(1, 1), "");
    EXPECT_EQ(matcher.matchText(1), "");
    EXPECT_EQ(matcher.subMatchCount(), 0);
    // The subject is dropped too, so replace has nothing to work on and gives empty text.
    EXPECT_EQ(matcher.replace("x"), "");
}

TEST(RegexMatcher, RejectedPatternsGiveFalseAndEmptyResults) {
    // An unclosed group or class, a quantifier whose minimum exceeds its maximum, a leading
    // quantifier and a duplicated group name.
    const std::vector<std::string> rejected = {"(", "[a", "a{2,1}", "*a", "(?<n>a)(?<n>b)"};
    RegexMatcher matcher;
    for (const std::string& pattern : rejected) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(matcher.execute(pattern, "aaa"));
        EXPECT_EQ(matcher.matchCount(), 0);
        EXPECT_EQ(matcher.subMatchText(1, 1), "");
    }
}

TEST(RegexMatcher, EmptySubjectHoldsNoMatches) {
    RegexMatcher matcher;
    EXPECT_TRUE(matcher.execute(".", ""));
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_EQ(matcher.replace("x"), "");
}

// The search sees the subject and nothing after it: no terminating zero unit
// for a `.` to take.
TEST(RegexMatcher, LastCharacterIsTheSubjectsOwn) {
    RegexMatcher matcher;
    // Without multi-line mode, ".$" takes the last two-byte character whole; "b." finding nothing
    // shows the dot has no byte past the end to take.
    ASSERT_TRUE(matcher.execute(".$", gbk("ab苇"), false, false));
    ASSERT_EQ(matcher.matchCount(), 1);
    EXPECT_EQ(matcher.matchText(1), gbk("苇"));
    ASSERT_TRUE(matcher.execute("b.", "ab"));
    EXPECT_EQ(matcher.matchCount(), 0);
}

// Empty matches must move the search on, by characters, never by bytes.
TEST(RegexMatcher, EmptyMatchesAdvance) {
    RegexMatcher matcher;
    // "x*" over "axxb" matches empty before 'a', then "xx", then empty before 'b' and at the end:
    // four matches.
    ASSERT_TRUE(matcher.execute("x*", "axxb"));
    ASSERT_EQ(matcher.matchCount(), 4);
    EXPECT_EQ(matcher.matchText(1), "");
    EXPECT_EQ(matcher.matchText(2), "xx");
    EXPECT_EQ(matcher.matchText(3), "");
    EXPECT_EQ(matcher.matchText(4), "");

    // The empty pattern on two two-byte characters matches at the start, between them and at the
    // end, never inside one, so replace puts '|' in those three places.
    ASSERT_TRUE(matcher.execute("", gbk("苇歌")));
    EXPECT_EQ(matcher.matchCount(), 3);
    EXPECT_EQ(matcher.replace("|"), gbk("|苇|歌|"));
}

// $n is a group, $& the whole match, $` and $' the text before and after it, $$ one dollar; $2
// with no such group, $0 and a trailing '$' stay literal, and $10 with one group is $1 then '0'.
// An unset group gives empty, matching ignores case by default ("AB" is replaced too), a false
// global replaces only the first match, and no match leaves the subject unchanged.
TEST(RegexMatcher, ReplaceUsesTheHeldMatches) {
    struct Case {
        std::string pattern;
        std::string subject;
        bool global;
        std::string replacement;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a(b)", "xabyAB", true, "[$1]", "x[b]y[B]"},
        {"a(b)", "xabyab", false, "[$1]", "x[b]yab"},
        {"b", "abc", true, "$&$&", "abbc"},
        {"b", "abc", true, "<$`|$'>", "a<a|c>c"},
        {"b", "abc", true, "$$1", "a$1c"},
        {"(b)", "abc", true, "$2$0$", "a$2$0$c"},
        {"(b)", "abc", true, "$10", "ab0c"},
        {"(a)|(b)", "ab", true, "[$2]", "[][b]"},
        {"歌", "苇歌苇歌", true, "曲", "苇曲苇曲"},
        {"z", "abc", true, "x", "abc"},
    };
    RegexMatcher matcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " / " + c.replacement);
        ASSERT_TRUE(matcher.execute(gbk(c.pattern), gbk(c.subject), false, true, c.global));
        EXPECT_EQ(matcher.replace(gbk(c.replacement)), gbk(c.expected));
    }
}

// A runaway pattern hits PCRE2's match limit: the search ends, nothing crashes,
// and the matches found before it stay.
TEST(RegexMatcher, MatchLimitEndsTheSearchCleanly) {
    // Nested "(a+)+$" over forty a's and '!' backtracks without end; execute still returns true
    // and the two earlier "ok" matches are kept.
    RegexMatcher matcher;
    const Text subject = "ok ok " + std::string(40, 'a') + "!";
    EXPECT_TRUE(matcher.execute("ok|(a+)+$", subject));
    EXPECT_EQ(matcher.matchCount(), 2);
    EXPECT_EQ(matcher.matchText(2), "ok");
    EXPECT_TRUE(matcher.cutShort());
}

// The search runs in pieces of the subject: a match is found wherever the piece
// boundaries fall, and a cancel flag or a spent time budget stops the search
// between pieces, saying so.
TEST(RegexMatcher, LongStretchesWithoutAMatchAreSearchedThrough) {
    RegexMatcher matcher;
    // Fillers just under, at and well past 256 KiB move where the first match falls; both matches
    // must be found each time, with no cut.
    for (const size_t filler : {size_t{0}, size_t{256 * 1024 - 1}, size_t{256 * 1024}, size_t{600 * 1024}}) {
        SCOPED_TRACE(filler);
        ASSERT_TRUE(matcher.execute("ab+", std::string(filler, 'a') + "abb x ab"));
        ASSERT_EQ(matcher.matchCount(), 2);
        EXPECT_EQ(matcher.matchText(1), "abb");
        EXPECT_FALSE(matcher.cutShort());
    }
}

// A flag set before execute stops the search before any match, yet execute returns true with
// cutShort set; a one-millisecond budget stops it partway, and a budget of 0 lets it run to all
// 200,000 matches.
TEST(RegexMatcher, CancelOrASpentBudgetStopsTheSearch) {
    std::string page;
    for (int i = 0; i < 200000; ++i)
        page += "<li><span class='e'><A href=/p" + std::to_string(i) + " target=zarvo title=\"t\">t</A></li>\r\n";
    std::atomic<bool> cancel{true};
    RegexMatcher matcher;
    matcher.setCancelFlag(&cancel);
    EXPECT_TRUE(matcher.execute(kExtraction, page));
    EXPECT_TRUE(matcher.cutShort());
    EXPECT_EQ(matcher.matchCount(), 0);

    cancel = false;
    matcher.setTimeBudget(1); // the page takes tens of milliseconds
    EXPECT_TRUE(matcher.execute(kExtraction, page));
    EXPECT_TRUE(matcher.cutShort());
    EXPECT_LT(matcher.matchCount(), 200000);

    matcher.setTimeBudget(0);
    EXPECT_TRUE(matcher.execute(kExtraction, page));
    EXPECT_FALSE(matcher.cutShort());
    EXPECT_EQ(matcher.matchCount(), 200000);
}

class ExtractionExpression : public testing::Test {
protected:
    // One list item on its own line, with the title both in the attribute the expression reads and
    // as the anchor's text.
    static std::string anchor(const std::string& link, const std::string& title) {
        return "<li><span class='e'><A href=" + link + " target=zarvo title=\"" + title + "\">" + title +
               "</A></span></li>\r\n";
    }
};

// Of six anchors, two are broken by a line feed, in the tag and inside the title, leaving four
// matches with two groups each; the 75-character title keeps its last 60 characters.
TEST_F(ExtractionExpression, ReadsLinksAndNamesCountingCharacters) {
    const std::string longTitle = repeatUtf8("苇", 15) + repeatUtf8("歌", 60); // 75 characters
    const std::string page = "<html>\r\n<ul>\r\n" + anchor("/play/1.html", "舞曲 DJ mix") +
                             anchor("/play/2.html", longTitle) +
                             // Small letters in the markers still match when case is ignored.
                             "<li><span class='E'><a HREF=/play/3.html TARGET=Zarvo Title=\"x\">x</a></span></li>\r\n" +
                             // An anchor broken over two lines is not found.
                             "<li><span class='e'><A href=/play/4.html\r\n target=zarvo title=\"y\">y</A></li>\r\n" +
                             "<li><span class='e'><A href=/play/5.html target=zarvo title=\"z\r\n\">z</A></li>\r\n" +
                             anchor("http://elsewhere/6.html", "第六") + "</ul>\r\n</html>\r\n";
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(kExtraction, gbk(page)));
    ASSERT_EQ(matcher.matchCount(), 4);
    EXPECT_EQ(matcher.subMatchCount(), 2);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/play/1.html", "舞曲 DJ mix"},
        {"/play/2.html", repeatUtf8("歌", 60)},
        {"/play/3.html", "x"},
        {"http://elsewhere/6.html", "第六"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // Match numbers are 1-based, hence i + 1.
        const int32_t match = static_cast<int32_t>(i + 1);
        EXPECT_EQ(matcher.subMatchText(match, 1), gbk(expected[i].first));
        EXPECT_EQ(matcher.subMatchText(match, 2), gbk(expected[i].second));
    }
}

TEST_F(ExtractionExpression, TitlesUpToSixtyCharactersAreKeptWhole) {
    RegexMatcher matcher;
    // Titles of 1, 59 and 60 characters are kept whole; one of 61 loses its first character.
    for (int length : {1, 59, 60, 61}) {
        SCOPED_TRACE(length);
        const std::string title = repeatUtf8("曲", length);
        ASSERT_TRUE(matcher.execute(kExtraction, gbk(anchor("/p.html", title))));
        ASSERT_EQ(matcher.matchCount(), 1);
        EXPECT_EQ(matcher.subMatchText(1, 2), gbk(repeatUtf8("曲", std::min(length, 60))));
    }
}

// A page-sized subject with many matches, some on one very long line, is
// searched to the end without hitting a stack or match limit.
TEST_F(ExtractionExpression, LargePageIsSearchedToTheEnd) {
    // Each anchor follows a 40-byte filler; dropping the CR LF after each even anchor joins it to
    // the next line.
    std::string page;
    const int anchors = 20000;
    for (int i = 1; i <= anchors; ++i) {
        page += "<div class='filler'>" + std::string(40, 'f') + "</div>";
        page += anchor("/play/" + std::to_string(i) + ".html", "曲" + std::to_string(i));
        if (i % 2 == 0)
            page.resize(page.size() - 2); // half of the anchors share their line with the next
    }
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(kExtraction, gbk(page)));
    ASSERT_EQ(matcher.matchCount(), anchors);
    // The link is compared without conversion since ASCII bytes are the same in code page 936;
    // checking the last match by number shows none was dropped or merged on the joined lines.
    EXPECT_EQ(matcher.subMatchText(anchors, 1), "/play/20000.html");
    EXPECT_EQ(matcher.subMatchText(anchors, 2), gbk("曲20000"));
}

} // namespace
} // namespace zd
