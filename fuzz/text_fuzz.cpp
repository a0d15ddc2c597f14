// The code-page-936 text operations and the codec, on arbitrary bytes.
// Input: a start byte, a count byte and a flag byte, then up to three texts
// (text, sought or separator, replacement) separated by zero bytes.

#include "FuzzInput.h"
#include "text/Codec.h"
#include "text/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>

namespace zd {
namespace {

// Gives the width of the code-page-936 character starting at byte i: a byte below 0x80 stands
// alone, and any other byte leads a two-byte character. A lead byte with nothing after it gives 0,
// which ends both scans below. For "\xB0\xA1a" the steps are 2 at index 0, then 1 at index 2.
size_t stepAt(const Text& text, size_t i) {
    if (static_cast<unsigned char>(text[i]) < 0x80)
        return 1;
    return i + 1 < text.size() ? 2 : 0;
}

// Plain scans over whole characters, to hold the real searches against.
int32_t naiveFind(const Text& text, const Text& sought, int32_t start) {
    // Positions are 1-based and anything below 1 means the first byte, so start 3 begins at index
    // 2 and start -5 at index 0.
    size_t i = start < 1 ? 0 : static_cast<size_t>(start) - 1;
    if (i >= text.size())
        return -1;
    // An empty sought text is reported at position 1 for any start that lies inside the text.
    if (sought.empty())
        return 1;
    // Matches are tried only on character boundaries counted from the start index, and the scan
    // stops at a dangling lead byte.
    for (size_t step; i < text.size() && (step = stepAt(text, i)) != 0; i += step)
        if (text.compare(i, sought.size(), sought) == 0)
            return static_cast<int32_t>(i + 1);
    return -1;
}

// Limit is the byte count a match must end within. With no start, or a start past the end, it is
// the whole text. Start 4 gives limit 3, so "ab" in "xabc" at position 2 counts, but "bc" at
// position 3 does not.
int32_t naiveFindFromEnd(const Text& text, const Text& sought, std::optional<int32_t> start) {
    size_t limit = text.size();
    if (start && *start <= static_cast<int64_t>(text.size()))
        limit = *start <= 1 ? 0 : static_cast<size_t>(*start) - 1;
    if (limit == 0)
        return -1;
    if (sought.empty())
        return 1;
    int32_t last = -1;
    // Here boundaries are counted from the first byte, and the last match that fits under the
    // limit is kept.
    for (size_t i = 0, step; i < text.size() && (step = stepAt(text, i)) != 0; i += step)
        if (i + sought.size() <= limit && text.compare(i, sought.size(), sought) == 0)
            last = static_cast<int32_t>(i + 1);
    return last;
}

Text joined(const TextList& pieces, const Text& separator) {
    Text result;
    for (size_t i = 0; i < pieces.size(); ++i)
        result += (i == 0 ? "" : separator) + pieces[i];
    return result;
}

// Decoding code page 936 yields only characters of the basic plane, so a surrogate unit in the
// result shows a decoding fault.
bool hasSurrogate(const std::u16string& text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

void checkSearches(const Text& text, const Text& sought, int32_t start, std::optional<int32_t> count) {
    // A sought text cut inside its last character is no text to search for.
    if (!fuzz::endsInLoneLeadByte(sought)) {
        ZD_FUZZ_EXPECT(findText(text, sought, start) == naiveFind(text, sought, start));
        ZD_FUZZ_EXPECT(findTextFromEnd(text, sought) == naiveFindFromEnd(text, sought, std::nullopt));
        ZD_FUZZ_EXPECT(findTextFromEnd(text, sought, start) == naiveFindFromEnd(text, sought, start));
    }
    // Ignoring case is searching the lower-case forms; the scan's own character
    // boundaries start where the search starts.
    const size_t from = start < 1 ? 0 : static_cast<size_t>(start) - 1;
    // A case-blind search of the lowered tail gives a position relative to from. With from 4 and
    // the match found at 2, the expected position is 6.
    if (from < text.size() && !sought.empty()) {
        const int32_t lowered = findText(toLowerCase(text.substr(from)), toLowerCase(sought), 1, false);
        const int32_t expected = lowered == -1 ? -1 : lowered + static_cast<int32_t>(from);
        ZD_FUZZ_EXPECT(findText(text, sought, start, true) == expected);
    }

    // Removing every match can only shrink the text, and it leaves the bytes before start as they
    // were.
    const Text removed = replaceText(text, sought, {}, start, count);
    ZD_FUZZ_EXPECT(removed.size() <= text.size());
    ZD_FUZZ_EXPECT(removed.compare(0, from, text, 0, from) == 0);
    ZD_FUZZ_EXPECT(replaceText(text, sought, sought, start, count) == text);
    // When the plain search finds nothing, a replacement with the last flag set must also leave
    // the text unchanged.
    if (findText(text, sought, start) == -1)
        ZD_FUZZ_EXPECT(replaceText(text, sought, "x", start, count, true) == text);
}

void checkSplit(const Text& text, const Text& separator, int32_t maxPieces) {
    const TextList pieces = splitText(text, separator);
    if (separator.empty()) {
        // An empty separator gives no pieces for an empty text, and otherwise the whole text as
        // one piece.
        ZD_FUZZ_EXPECT(pieces == (text.empty() ? TextList{} : TextList{text}));
        return;
    }
    // Joining gives the text back, but for a trailing separator whose empty piece was dropped.
    const Text back = joined(pieces, separator);
    ZD_FUZZ_EXPECT(back == text || back + separator == text);
    // A separator ending in a lone lead byte can match across characters, so the pieces are not
    // searched for it.
    if (!fuzz::endsInLoneLeadByte(separator))
        for (const Text& piece : pieces)
            ZD_FUZZ_EXPECT(findText(piece, separator) == -1);

    const TextList limited = splitText(text, separator, maxPieces);
    // A negative maxPieces is held to the same bound as 0. The limited pieces must lead the full
    // list, and joining them must give a prefix of the text.
    ZD_FUZZ_EXPECT(static_cast<int64_t>(limited.size()) <= std::max(maxPieces, 0));
    ZD_FUZZ_EXPECT(text.compare(0, joined(limited, separator).size(), joined(limited, separator)) == 0);
    ZD_FUZZ_EXPECT(limited.size() <= pieces.size() && std::equal(limited.begin(), limited.end(), pieces.begin()));
}

void checkSpacesAndCase(const Text& text) {
    const Text trimmed = trimSpaces(text);
    ZD_FUZZ_EXPECT(text.find(trimmed) != Text::npos);
    ZD_FUZZ_EXPECT(trimSpaces(trimmed) == trimmed);
    const Text bare = removeSpaces(text);
    ZD_FUZZ_EXPECT(removeSpaces(trimmed) == bare);
    // The bare text keeps neither the ASCII space nor the two-byte space.
    ZD_FUZZ_EXPECT(findText(bare, " ") == -1 && findText(bare, "\xA1\xA1") == -1);

    const Text upper = toUpperCase(text);
    const Text lower = toLowerCase(text);
    ZD_FUZZ_EXPECT(upper.size() == text.size() && lower.size() == text.size());
    ZD_FUZZ_EXPECT(toUpperCase(lower) == upper && toLowerCase(upper) == lower);
    // Case mapping touches only ASCII letters, and bytes from 0x80 upward stay put, including the
    // trail bytes of two-byte characters.
    for (size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            ZD_FUZZ_EXPECT(upper[i] == text[i] && lower[i] == text[i]);
}

// leftPart and rightPart count bytes, and any n of 0 or less gives an empty text. For "abcdef",
// middlePart with start 2 and n 3 gives "bcd".
void checkParts(const Text& text, int32_t start, int32_t n) {
    const size_t size = text.size();
    ZD_FUZZ_EXPECT(leftPart(text, n) == (n <= 0 ? Text() : text.substr(0, static_cast<size_t>(n))));
    ZD_FUZZ_EXPECT(rightPart(text, n) == (n <= 0 ? Text() : text.substr(size - std::min<size_t>(size, n))));
    const Text middle = middlePart(text, start, n);
    if (start < 1 || static_cast<size_t>(start) > size || n <= 0)
        ZD_FUZZ_EXPECT(middle.empty());
    else
        ZD_FUZZ_EXPECT(middle == text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n)));
}

// Against the C library, for plain ASCII texts (the full-width folding aside).
void checkNumbers(const Text& text) {
    // Both are computed before the ASCII check, so non-ASCII texts still go through the
    // converters.
    const int32_t integer = textToInteger(text);
    const double number = textToNumber(text);
    if (!fuzz::isAscii(text))
        return;
    const long long wide = std::strtoll(text.c_str(), nullptr, 10);
    // Results beyond the int32 range are held at its ends, so "99999999999" reads as 2147483647.
    ZD_FUZZ_EXPECT(integer == std::clamp<long long>(wide, INT32_MIN, INT32_MAX));

    size_t i = 0;
    // This skips the same leading white space that strtod skips: space and '\t' through '\r'.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // With no digit or point after the sign, as in "+-1" or "abc", the number is 0.
    if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
        ZD_FUZZ_EXPECT(number == 0.0);
        return;
    }
    // strtod would read hexadecimal; the text layer reads "0x1" as 0.
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0)
        return;
    // The "C" locale keeps '.' as the decimal point whatever the environment sets. It is made once
    // because it is static.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // The sign was already consumed, so the number is read after it and the sign is applied again:
    // "-.5" reads ".5" as 0.5 and gives -0.5.
    const double expected = strtod_l(text.c_str() + i, nullptr, cLocale);
    ZD_FUZZ_EXPECT(number == (negative ? -expected : expected));
}

void checkCodec(std::string_view bytes) {
    const std::u16string wide = cp936ToUtf16(bytes);
    ZD_FUZZ_EXPECT(!hasSurrogate(wide));
    // Well-formed input (nothing decoded to U+FFFD) comes back byte for byte.
    if (wide.find(u'\xFFFD') == std::u16string::npos) {
        ZD_FUZZ_EXPECT(utf16ToCp936(wide) == bytes);
        ZD_FUZZ_EXPECT(utf8ToCp936(cp936ToUtf8(bytes)) == bytes);
    }
    // Read as UTF-8: one trip through code page 936 settles the text.
    const std::string settled = cp936ToUtf8(utf8ToCp936(bytes));
    // After one round trip through code page 936, a second round trip changes nothing.
    ZD_FUZZ_EXPECT(cp936ToUtf8(utf8ToCp936(settled)) == settled);

    // Read as UTF-16 units, surrogates and all: one encoding settles the text too.
    std::u16string units;
    // Each byte pair forms one little-endian unit, and an odd last byte is dropped. The bytes 0x41
    // 0x00 give u'A'.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units +=
            static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    const std::string encoded = utf16ToCp936(units);
    ZD_FUZZ_EXPECT(utf16ToCp936(cp936ToUtf16(encoded)) == encoded);
}

} // namespace
} // namespace zd

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zd;
    if (size < 3)
        return 0;
    // The first two bytes are read as signed, from -128 to 127, so negative positions and counts
    // are tried too.
    const int32_t start = static_cast<int8_t>(data[0]);
    const int32_t countByte = static_cast<int8_t>(data[1]);
    const uint8_t flags = data[2];
    const std::string_view rest = fuzz::bytesOf(data + 3, size - 3);
    // The count is passed only when bit 1 of the flags is set; otherwise the replacements get no
    // count at all.
    const std::optional<int32_t> count = (flags & 1) ? std::optional<int32_t>(countByte) : std::nullopt;

    checkCodec(rest);
    const TextList pieces = fuzz::piecesOf(rest, 3);
    const Text& text = pieces[0];
    const Text& sought = pieces[1];
    checkSearches(text, sought, start, count);
    // The count byte also serves as maxPieces here and as n in checkParts.
    checkSplit(text, sought, countByte);
    checkSpacesAndCase(text);
    checkParts(text, start, countByte);
    checkNumbers(text);
    checkNumbers(sought);

    // The rest only has to survive arbitrary arguments.
    replaceText(text, sought, pieces[2], start, count, (flags & 2) != 0);
    compareText(text, sought);
    // Masking keeps the repeat count between 0 and 15.
    repeatText(sought, countByte & 0x0F);
    numberToText(textToNumber(pieces[2]));
    // This converts through float as well as double.
    numberToText(static_cast<float>(textToNumber(pieces[2])));
    roundNumber(textToNumber(text), countByte);
    truncateToInteger(textToNumber(sought));
    return 0;
}
