/*
 * Tests the code page 936 codec against fixed cases and against the system's iconv table. Text is
 * round-tripped through UTF-16 and UTF-8, and two-byte characters are placed at every offset
 * around the ASCII fast path. Bad GBK must decode to U+FFFD, while unmappable or ill-formed UTF-16
 * and UTF-8 must encode to '?'. Every mapped pair must match iconv, and threads that use the codec
 * for the first time at once must agree.
 */
#include "text/Codec.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <string>
#include <thread>
#include <vector>

namespace zd {
namespace {

const std::string kWeigeGbk = "\xCE\xAD\xB8\xE8";          // 苇歌
const std::string kWeigeUtf8 = "\xE8\x8B\x87\xE6\xAD\x8C"; // 苇歌

TEST(Codec, RoundTripsAsciiChineseAndEuro) {
    struct Case {
        std::string gbk;
        std::u16string utf16;
        std::string utf8;
    };
    // Each row is checked in all four directions, so every row must be an exact round trip both
    // ways.
    const std::vector<Case> cases = {
        {"", u"", ""},
        {"plain <a href=x> ASCII\r\n", u"plain <a href=x> ASCII\r\n", "plain <a href=x> ASCII\r\n"},
        {kWeigeGbk, u"苇歌", kWeigeUtf8},
        {"x" + kWeigeGbk + "y", u"x苇歌y", "x" + kWeigeUtf8 + "y"},
        {"\x80", u"\u20AC", "\xE2\x82\xAC"},
        {"\xA1\xA1", u"\u3000", "\xE3\x80\x80"}, // full-width space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(cp936ToUtf16(c.gbk), c.utf16);
        EXPECT_EQ(utf16ToCp936(c.utf16), c.gbk);
        EXPECT_EQ(cp936ToUtf8(c.gbk), c.utf8);
        EXPECT_EQ(utf8ToCp936(c.utf8), c.gbk);
    }
}

// The eight-byte ASCII path must hand over to the character path at any offset.
TEST(Codec, ChineseAtEveryOffsetAroundTheAsciiFastPath) {
    // Prefixes 0 to 17 put the pair at every position within and past two eight-byte blocks. The
    // nine 'b's then re-enter the ASCII path, and the final lone lead byte must still become
    // U+FFFD.
    for (size_t prefix = 0; prefix <= 17; ++prefix) {
        SCOPED_TRACE(prefix);
        const std::string gbk = std::string(prefix, 'a') + kWeigeGbk + std::string(9, 'b') + "\xCE";
        const std::u16string expected = std::u16string(prefix, u'a') + u"苇歌" + std::u16string(9, u'b') + u"\uFFFD";
        EXPECT_EQ(cp936ToUtf16(gbk), expected);
    }
}

TEST(Codec, InvalidCp936DecodesToReplacementCharacters) {
    struct Case {
        const char* what;
        std::string gbk;
        std::u16string utf16;
    };
    // 0xFF is never taken as a lead byte here: it becomes U+FFFD on its own, and a pair after it
    // still decodes.
    const std::vector<Case> cases = {
        {"lead byte at the end", "ab\xCE", u"ab\uFFFD"},
        {"lead byte alone", "\xCE", u"\uFFFD"},
        // An ASCII byte after a lead byte stays a character of its own.
        {"lead before quote", "\xCE\"x", u"\uFFFD\"x"},
        {"lead before digit",
         "\xCE"
         "0",
         u"\uFFFD0"},
        {"lead before DEL", "\x81\x7F", u"\uFFFD\x7F"},
        {"unmapped pair with ASCII trail", "\xA1\x40z", u"\uFFFD@z"},
        // A non-ASCII trail byte goes with its lead.
        {"unmapped pair, user area", "\xAA\xA1z", u"\uFFFDz"},
        {"unmapped pair at the end of a row", "\xD7\xFA", u"\uFFFD"},
        {"lead before 0xFF", "\xCE\xFFz", u"\uFFFDz"},
        {"0xFF alone",
         "\xFF"
         "a",
         u"\uFFFDa"},
        {"0xFF before a pair", "\xFF\xCE\xAD", u"\uFFFD苇"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cp936ToUtf16(c.gbk), c.utf16);
    }
}

TEST(Codec, UnmappableCharactersEncodeToQuestionMark) {
    struct Case {
        const char* what;
        std::u16string utf16;
        std::string gbk;
    };
    // Each unpaired surrogate or unmapped character becomes one '?'. A valid surrogate pair also
    // becomes a single '?', not two.
    const std::vector<Case> cases = {
        {"emoji as a surrogate pair", u"a\U0001F600b", "a?b"},
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a?b"},
        {"lone low surrogate", std::u16string{u'a', char16_t(0xDE00)}, "a?"},
        {"high surrogate at the end", std::u16string{char16_t(0xD83D)}, "?"},
        {"Thai letter", u"\u0E01", "?"},
        {"replacement character", u"\uFFFD", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf16ToCp936(c.utf16), c.gbk);
    }
    // The four-byte UTF-8 character becomes one '?', and the Chinese after it still encodes.
    EXPECT_EQ(utf8ToCp936("\xF0\x9F\x98\x80" + kWeigeUtf8), "?" + kWeigeGbk);
}

TEST(Codec, InvalidUtf8BecomesReplacementCharacters) {
    // The UTF-8 form of U+FFFD, used for cp936ToUtf8's output below.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string utf8;
    };
    // Each input holds exactly one ill-formed piece between 'a' and 'b'.
    const std::vector<Case> cases = {
        {"stray continuation byte", "a\x80"
                                    "b"},
        {"truncated three-byte sequence", "a\xE8\x8B"
                                          "b"},
        {"overlong slash", "a\xC0"
                           "b"},
        {"encoded surrogate", "a\xED\xA0"
                              "b"},
        {"beyond U+10FFFF", "a\xF4\x90"
                            "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Through code page 936 U+FFFD itself is unmappable.
        const std::string gbk = utf8ToCp936(c.utf8);
        // Only the shape is fixed, since an ill-formed piece may become one or several '?'. A size
        // of at least three ensures at least one appears between 'a' and 'b'.
        ASSERT_GE(gbk.size(), 3u);
        EXPECT_EQ(gbk.front(), 'a');
        EXPECT_EQ(gbk.back(), 'b');
        EXPECT_EQ(gbk.substr(1, gbk.size() - 2).find_first_not_of('?'), std::string::npos);
    }
    // A stray continuation byte gives exactly one '?'.
    EXPECT_EQ(utf8ToCp936("a\x80"
                          "b"),
              "a?b");
    // A sequence cut off at the end still leaves one '?' rather than vanishing.
    EXPECT_EQ(utf8ToCp936("a\xE8\x8B"), "a?");
    // In UTF-8, U+FFFD is representable, so the replacement survives there.
    EXPECT_EQ(cp936ToUtf8("a\xCE"), "a" + replacement);
}

// Every pair the system table knows decodes as iconv says and encodes back to
// the same two bytes.
TEST(Codec, AgreesWithTheSystemTableForEveryPair) {
    // iconv is the reference; without a CP936 converter the test stops here.
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string gbk;
    std::u16string expected;
    int mapped = 0;
    // These ranges span the whole two-byte area, unmapped cells included; iconv rejects those and
    // the loop skips them.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char out[8];
            char* inPtr = in;
            size_t inLeft = 2;
            char* outPtr = out;
            size_t outLeft = sizeof out;
            // Resetting the conversion state before each pair keeps a failed conversion from
            // affecting the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
                continue;
            // Every mapped pair must be a single UTF-16 code unit, which the assembly below relies
            // on.
            ASSERT_EQ(sizeof out - outLeft, 2u);
            gbk.append(in, 2);
            expected +=
                static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
            ++mapped;
        }
    }
    iconv_close(cd);
    // A floor on the count keeps an almost empty system table from passing trivially.
    EXPECT_GT(mapped, 21000);
    const std::u16string decoded = cp936ToUtf16(gbk);
    EXPECT_EQ(decoded, expected);
    // Getting the same bytes back means no two pairs in the set decode to one character.
    EXPECT_EQ(utf16ToCp936(decoded), gbk);
}

TEST(Codec, FirstUseFromSeveralThreadsAgrees) {
    std::vector<std::u16string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = cp936ToUtf16(utf16ToCp936(u"苇歌 zarvo")); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, u"苇歌 zarvo");
}

} // namespace
} // namespace zd
