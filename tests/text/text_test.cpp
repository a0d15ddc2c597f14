#include "text/RedirectRule.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zd {
namespace {

// Code-page-936 bytes of the Chinese characters used below.
#define NI "\xC4\xE3"          // 你
#define HAO "\xBA\xC3"         // 好
#define MIAO "\xC3\xEB"        // 秒
#define FW_SPACE "\xA1\xA1"    // full-width space
#define DENG "\xB5\xC8"        // 等
#define DAI "\xB4\xFD"         // 待
#define UPPER_TRAIL "\x81\x41" // a two-byte character whose trail byte is 'A'
#define LOWER_TRAIL "\x81\x61" // the same lead byte with trail byte 'a'

struct FindCase {
    Text text;
    Text sought;
    int32_t start;
    bool ignoreCase;
    int32_t expected;
};

TEST(FindText, FindsFirstOccurrenceFromStart) {
    const std::vector<FindCase> cases = {
        {"abcabc", "c", 1, false, 3},
        {"abcabc", "c", 4, false, 6},
        {"abcabc", "c", 7, false, -1},
        {"abcabc", "c", -5, false, 3}, // a start below 1 counts as 1
        {"xabcx", "ABC", 1, true, 2},
        {"xabcx", "ABC", 1, false, -1},
        {"abc", "", 1, false, 1},
        {"abc", "", 4, false, -1},
        {"", "", 1, false, -1},
        {"ab", "abc", 1, false, -1}, // never matches past the end
        // E3 BA would match across the boundary of 你 and 好.
        {NI HAO, "\xE3\xBA", 1, false, -1},
        {NI HAO "\xE3\xBA", "\xE3\xBA", 1, false, 5},
        {"x" NI HAO, HAO, 1, false, 4},
        // Only single-byte characters fold; a trail byte is never a letter.
        {UPPER_TRAIL, "A", 1, true, -1},
        {UPPER_TRAIL, LOWER_TRAIL, 1, true, -1},
        {"x" UPPER_TRAIL "Y", UPPER_TRAIL "y", 1, true, 2},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(findText(c.text, c.sought, c.start, c.ignoreCase), c.expected)
            << "text=" << c.text << " sought=" << c.sought << " start=" << c.start;
}

struct FindFromEndCase {
    Text text;
    Text sought;
    std::optional<int32_t> start;
    bool ignoreCase;
    int32_t expected;
};

TEST(FindTextFromEnd, FindsLastOccurrenceWithinRegion) {
    const std::vector<FindFromEndCase> cases = {
        {"abcabc", "c", std::nullopt, false, 6},
        {"abcabc", "c", 6, false, 3},
        {"abcabc", "bc", 6, false, 2}, // must lie wholly before start
        {"abcabc", "bc", 7, false, 5},
        {"abcabc", "c", 100, false, 6},
        {"abcabc", "c", 1, false, -1},
        {"abcabc", "c", 0, false, -1},
        {"xABCx", "abc", std::nullopt, true, 2},
        {"xABCx", "abc", std::nullopt, false, -1},
        {"abc", "", std::nullopt, false, 1},
        {"abc", "", 1, false, -1},
        {NI HAO, "\xE3\xBA", std::nullopt, false, -1},
        {HAO "a" HAO, HAO, std::nullopt, false, 4},
    };
    for (const FindFromEndCase& c : cases)
        EXPECT_EQ(findTextFromEnd(c.text, c.sought, c.start, c.ignoreCase), c.expected)
            << "text=" << c.text << " sought=" << c.sought << " start=" << c.start.value_or(-99);
}

TEST(Parts, CountPlainBytes) {
    EXPECT_EQ(leftPart(NI HAO, 3), NI "\xBA"); // cuts 好 in two
    EXPECT_EQ(leftPart("abc", 10), "abc");
    EXPECT_EQ(leftPart("abc", 0), "");
    EXPECT_EQ(leftPart("abc", -1), "");
    EXPECT_EQ(rightPart("abcdef", 2), "ef");
    EXPECT_EQ(rightPart("abc", 10), "abc");
    EXPECT_EQ(rightPart("abc", 0), "");

    struct MiddleCase {
        int32_t start;
        int32_t n;
        Text expected;
    };
    const std::vector<MiddleCase> cases = {
        {3, 2, "cd"}, {5, 10, "ef"}, {0, 2, ""}, {7, 1, ""}, {1, 0, ""}, {6, 1, "f"}, {2, -3, ""},
    };
    for (const MiddleCase& c : cases)
        EXPECT_EQ(middlePart("abcdef", c.start, c.n), c.expected) << c.start << "," << c.n;
}

struct ReplaceCase {
    Text text;
    Text sought;
    Text replacement;
    int32_t start;
    std::optional<int32_t> count;
    bool caseSensitive;
    Text expected;
};

TEST(ReplaceText, ReplacesNonOverlappingOccurrences) {
    const std::vector<ReplaceCase> cases = {
        {"aXbXc", "X", "--", 1, std::nullopt, true, "a--b--c"},
        {"aXbXc", "X", "--", 1, 1, true, "a--bXc"},
        {"aXbXc", "X", "--", 3, std::nullopt, true, "aXb--c"},
        {"aXbXc", "X", "--", 0, std::nullopt, true, "a--b--c"},
        {"aXbXc", "X", "--", 6, std::nullopt, true, "aXbXc"}, // start beyond the text
        {"aXbXc", "X", "--", 1, 0, true, "aXbXc"},
        {"aXbXc", "X", "", 1, std::nullopt, true, "abc"},
        {"axbXc", "X", "-", 1, std::nullopt, false, "a-b-c"},
        {"axbXc", "X", "-", 1, std::nullopt, true, "axb-c"},
        {"aaaa", "aa", "a", 1, std::nullopt, true, "aa"},
        {"aXb", "X", "XX", 1, std::nullopt, true, "aXXb"}, // the replacement is not searched again
        {"abc", "", "-", 1, std::nullopt, true, "abc"},
        {"", "a", "-", 1, std::nullopt, true, ""},
        {NI HAO, "\xE3\xBA", "-", 1, std::nullopt, true, NI HAO},
        {NI "," HAO ",", ",", ";", 1, std::nullopt, true, NI ";" HAO ";"},
    };
    for (const ReplaceCase& c : cases)
        EXPECT_EQ(replaceText(c.text, c.sought, c.replacement, c.start, c.count, c.caseSensitive), c.expected)
            << "text=" << c.text << " sought=" << c.sought << " start=" << c.start;
}

struct SplitCase {
    Text text;
    Text separator;
    std::optional<int32_t> maxPieces;
    TextList expected;
};

TEST(SplitText, DropsOnlyATrailingEmptyPiece) {
    const std::vector<SplitCase> cases = {
        {"a,,b,", ",", std::nullopt, {"a", "", "b"}},
        {"", ",", std::nullopt, {}},
        {",a", ",", std::nullopt, {"", "a"}},
        {"a,b,c", ",", 2, {"a", "b"}},
        {"a,b,c", ",", 3, {"a", "b", "c"}},
        {"a,b", ",", 0, {}},
        {"a,b", "", std::nullopt, {"a,b"}},
        {"abc", ",", std::nullopt, {"abc"}},
        {",", ",", std::nullopt, {""}},
        {"a::b::", "::", std::nullopt, {"a", "b"}},
        // A separator that would span two characters is not one.
        {NI HAO, "\xE3\xBA", std::nullopt, {NI HAO}},
        {NI "|" HAO, "|", std::nullopt, {NI, HAO}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitText(c.text, c.separator, c.maxPieces), c.expected) << "text=" << c.text;
    EXPECT_EQ(splitText("a,b"), (TextList{"a", "b"})); // comma by default
}

TEST(Spaces, TrimAndRemoveKnowBothWidths) {
    EXPECT_EQ(trimSpaces(" " FW_SPACE "a " FW_SPACE "b" FW_SPACE "  "), "a " FW_SPACE "b");
    EXPECT_EQ(trimSpaces("\ta\t"), "\ta\t"); // a tab is not a space here
    EXPECT_EQ(trimSpaces(FW_SPACE " "), "");
    EXPECT_EQ(trimSpaces(""), "");
    // The bytes A1 A1 inside 啊 (B0 A1) followed by A1 xx are not a space.
    EXPECT_EQ(trimSpaces("\xB0\xA1\xA1\xA2"), "\xB0\xA1\xA1\xA2");
    EXPECT_EQ(trimSpaces(DENG FW_SPACE), DENG);

    EXPECT_EQ(removeSpaces(" a" FW_SPACE "b c\t" FW_SPACE), "abc\t");
    EXPECT_EQ(removeSpaces("\xB0\xA1\xA1\xA2"), "\xB0\xA1\xA1\xA2");
}

TEST(CaseChange, LeavesTwoByteCharactersAlone) {
    EXPECT_EQ(toUpperCase("ab" LOWER_TRAIL "z1"), "AB" LOWER_TRAIL "Z1");
    EXPECT_EQ(toLowerCase("AB" UPPER_TRAIL "Z1"), "ab" UPPER_TRAIL "z1");
    EXPECT_EQ(toUpperCase("[`{@"), "[`{@");
}

TEST(SmallTexts, BuildAsStated) {
    EXPECT_EQ(textLength(NI "a"), 3);
    EXPECT_EQ(joinTexts({"a", "", NI, "b"}), "a" NI "b");
    EXPECT_EQ(charFromCode(0), "");
    EXPECT_EQ(charFromCode(0xC4), "\xC4");
    EXPECT_EQ(spaces(3), "   ");
    EXPECT_EQ(spaces(0), "");
    EXPECT_EQ(repeatText("ab", 3), "ababab");
    EXPECT_EQ(repeatText("ab", -1), "");
}

TEST(CompareText, ComparesUnsignedBytesAndPrefixIsSmaller) {
    struct Case {
        Text a;
        Text b;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {DENG DAI, DENG DAI, 0}, {DENG DAI, DENG DAI " ", -1}, // a trailing space makes a different state
        {"ab", "a", 1},          {"", "", 0},
        {"a", "B", 1},    // case matters
        {"\xB0", "a", 1}, // bytes compare unsigned
        {"a", "\xB0", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareText(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(TextToInteger, FoldsFullWidthAndSaturates) {
    struct Case {
        Text text;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"30", 30},
        {" 15" MIAO, 15},
        {"abc", 0},
        {"", 0},
        {"\xA3\xB6\xA3\xB0", 60},          // full-width 60
        {FW_SPACE "\xA3\xAD\xA3\xB7", -7}, // full-width space, minus and 7
        {"\xA3\xAB"
         "8",
         8}, // full-width plus
        {"\t\n-12x", -12},
        {"- 5", 0},
        {"+-5", 0},
        {MIAO "5", 0},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483648", std::numeric_limits<int32_t>::max()},
        {"99999999999999999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999999999999999", std::numeric_limits<int32_t>::min()},
        {"007", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textToInteger(c.text), c.expected) << "text=" << c.text;
}

TEST(TextToNumber, ConvertsLeadingDecimalNumber) {
    struct Case {
        Text text;
        double expected;
    };
    const std::vector<Case> cases = {
        {"1.5", 1.5},
        {"  -0.25kg", -0.25},
        {"1e3", 1000.0},
        {"2.5E-2x", 0.025},
        {".5", 0.5},
        {"+4.", 4.0},
        {"\xA3\xB1\xA3\xAE\xA3\xB5", 1.5}, // full-width 1.5
        {"abc", 0.0},
        {"", 0.0},
        {"0x10", 0.0}, // decimal only
        {"inf", 0.0},
        {"--1", 0.0},
        {"1e", 1.0}, // an incomplete exponent is not part of the number
        {"1e-400", 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(textToNumber(c.text), c.expected) << "text=" << c.text;
    EXPECT_EQ(textToNumber("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(textToNumber("-1e400"), -std::numeric_limits<double>::infinity());
}

// Lengths and sizes from the network or a file: anything but a plain decimal
// number that fits is refused, never wrapped or converted through a double.
TEST(CheckedNumbers, DecimalTextMustFitInt64) {
    const std::pair<std::string_view, std::optional<int64_t>> cases[] = {
        {"0", 0},
        {"00042", 42},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1e3", std::nullopt},
        {"12a", std::nullopt},
        {"\xEF\xBC\x95", std::nullopt}, // a full-width 5 is no digit here
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(decimalToInt64(text), value) << text;
}

TEST(CheckedNumbers, RateLimitsReadAsCurlReadsThem) {
    const std::pair<Text, std::optional<int64_t>> cases[] = {
        {"", 0},
        {"0", 0},
        {"0K", 0},
        {"512", 512},
        {"100K", 100 * 1024},
        {"100k", 100 * 1024},
        {"2M", 2 * 1024 * 1024},
        {"3g", int64_t{3} << 30},
        {" 64K ", 64 * 1024},
        {"\xA3\xB6\xA3\xB4K", 64 * 1024}, // full-width digits, as a Chinese input method types them
        {"8589934591G", int64_t{8589934591} << 30},
        {"8589934592G", std::nullopt}, // 2^63 bytes/s does not fit
        {"9223372036854775808", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.5M", std::nullopt},
        {"K", std::nullopt},
        {"1T", std::nullopt},
        {"1KB", std::nullopt},
        {"1 K", std::nullopt},
        {"fast", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseRateLimit(text), value) << text;
}

TEST(CheckedNumbers, WholeNumberMustBeFiniteAndFitInt64) {
    const std::pair<double, std::optional<int64_t>> cases[] = {
        {0.0, 0},
        {7e9, 7'000'000'000LL},
        {9223372036854774784.0, 9223372036854774784LL}, // the largest double below 2^63
        {9223372036854775808.0, std::nullopt},          // 2^63
        {1e30, std::nullopt},
        {-5.0, std::nullopt},
        {-0.5, std::nullopt},
        {2.5, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& [number, value] : cases)
        EXPECT_EQ(wholeNumberToInt64(number), value) << number;
}

// A secure request is never redirected down to plain HTTP (no HTTPS server runs in
// the tests, so the rule is checked where both the page fetch and the transfer take it).
TEST(RedirectRule, SecureRequestsStaySecure) {
    EXPECT_STREQ(redirectProtocols(true), "https");
    EXPECT_STREQ(redirectProtocols(false), "http,https");
}

TEST(NumberToText, UsesFixedFormats) {
    EXPECT_EQ(numberToText(int32_t{-42}), "-42");
    EXPECT_EQ(numberToText(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(numberToText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(numberToText(int64_t{5000000000}), "5000000000");

    struct Case {
        double value;
        const char* expected;
    };
    const std::vector<Case> doubles = {
        {0.1, "0.1"},
        {1234.5, "1234.5"},
        {2.0, "2"},
        {-0.5, "-0.5"},
        {0.0, "0"},
        {1e20, "1e+20"},
        {1.5e-7, "1.5e-07"},
        {0.0001, "0.0001"},
        {1.0 / 3, "0.3333333333333"},
        {1234567890123.0, "1234567890123"},
        {12345678901234.0, "1.234567890123e+13"},
    };
    for (const Case& c : doubles)
        EXPECT_EQ(numberToText(c.value), c.expected) << c.expected;

    EXPECT_EQ(numberToText(0.1f), "0.1");
    EXPECT_EQ(numberToText(1234567.0f), "1.23457e+06");
    EXPECT_EQ(numberToText(2.5f), "2.5");
}

TEST(RoundNumber, HalvesAwayFromZero) {
    struct Case {
        double x;
        int32_t digits;
        double expected;
    };
    const std::vector<Case> cases = {
        {2.5, 0, 3.0},    {-2.5, 0, -3.0},     {2.4999, 0, 2.0},     {0.0, 0, 0.0},
        {1.005, 2, 1.01}, {-1.005, 2, -1.01},  {1234.0, -2, 1200.0}, {1250.0, -2, 1300.0},
        {0.4, 0, 0.0},    {3.14159, 3, 3.142}, {7.0, 400, 7.0},      {7.0, -400, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(roundNumber(c.x, c.digits), c.expected) << c.x << " to " << c.digits;
}

TEST(TruncateToInteger, KeepsLow32BitsWithoutOverflow) {
    struct Case {
        double value;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {59.99, 59},
        {-59.99, -59},
        {0.999, 0},
        {4294967301.0, 5}, // 2^32 + 5
        {2147483648.0, std::numeric_limits<int32_t>::min()},
        {1e30, -1}, // saturates to int64's maximum, whose low 32 bits are all ones
        {-1e30, 0}, // int64's minimum has low 32 bits of zero
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(truncateToInteger(c.value), c.expected) << c.value;
}

TEST(Arithmetic, RemainderAndBitwiseOr) {
    EXPECT_DOUBLE_EQ(zd::remainder(7.0, 3.0), 1.0);
    EXPECT_DOUBLE_EQ(zd::remainder(-7.0, 3.0), -1.0); // sign of a
    EXPECT_DOUBLE_EQ(zd::remainder(7.0, -3.0), 1.0);
    EXPECT_DOUBLE_EQ(zd::remainder(5.5, 2.0), 1.5);
    EXPECT_EQ(bitwiseOr({1, 4, 16}), 21);
    EXPECT_EQ(bitwiseOr({}), 0);
}

TEST(ByteStrings, HoldZeroBytes) {
    const Bytes withZero("abc\0def", 7);
    EXPECT_EQ(bytesLength(withZero), 7);
    EXPECT_EQ(bytesToText(withZero), "abc");
    EXPECT_EQ(bytesToText("abc"), "abc");
    EXPECT_EQ(textToBytes("abc"), "abc");
    EXPECT_EQ(leftBytes(withZero, 5), Bytes("abc\0d", 5));
    EXPECT_EQ(leftBytes(withZero, -1), "");
    EXPECT_EQ(zeroBytes(3), Bytes(3, '\0'));
    EXPECT_EQ(zeroBytes(-1), "");
    EXPECT_EQ(joinBytes({withZero, "", Bytes(1, '\0')}), Bytes("abc\0def\0", 8));
    EXPECT_TRUE(compareBytes(withZero, Bytes("abc\0def", 7)));
    EXPECT_FALSE(compareBytes(withZero, "abc"));
    const unsigned char memory[] = {0x01, 0x00, 0xFF};
    EXPECT_EQ(bytesFromMemory(memory, 3), Bytes("\x01\x00\xFF", 3));
    EXPECT_EQ(bytesFromMemory(nullptr, 3), "");
}

TEST(Time, UptimeAdvancesAcrossASleep) {
    sleepMilliseconds(-5); // counts as 0 and returns
    const int32_t before = uptimeMilliseconds();
    sleepMilliseconds(20);
    const int32_t after = uptimeMilliseconds();
    // Differences are taken modulo 2^32, as a wrapping tick count requires.
    const uint32_t elapsed = static_cast<uint32_t>(after) - static_cast<uint32_t>(before);
    EXPECT_GE(elapsed, 20u);
}

} // namespace
} // namespace zd
