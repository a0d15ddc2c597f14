/*
 * Implements the Text operations over code-page-936 byte strings. charLength steps a scan over
 * one- and two-byte characters, and matchesAt compares at a character start. Search, replace and
 * split share these two, so no match begins on a trail byte. A scan stops at a lead byte that is
 * the very last byte, and where a result is built the tail from there is copied unchanged.
 * Positions taken and returned count from 1.
 */
#include "text/Text.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace zd {

namespace {

int32_t clampedSize(size_t size) {
    // A size above INT32_MAX is reported as INT32_MAX instead of turning negative.
    return static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
}

bool isLeadByte(char c) {
    // Any byte of 0x80 or above is taken as the start of a two-byte character; the byte after it
    // is not checked.
    return static_cast<unsigned char>(c) >= 0x80;
}

// Length of the character starting at index i: 2 for a two-byte character, 1
// otherwise, and 0 for a lead byte that is the last byte, which ends a scan.
size_t charLength(std::string_view text, size_t i) {
    if (!isLeadByte(text[i]))
        return 1;
    return i + 1 < text.size() ? 2 : 0;
}

char foldAsciiCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether sought occurs at index i of text. With ignoreCase only the
// single-byte characters of sought fold; both bytes of a two-byte character
// must match exactly, so a trail byte that happens to be a letter stays itself.
bool matchesAt(std::string_view text, size_t i, std::string_view sought, bool ignoreCase) {
    // Every caller keeps i within text, so the subtraction cannot wrap; a sought longer than what
    // remains cannot match.
    if (sought.size() > text.size() - i)
        return false;
    if (!ignoreCase)
        return text.compare(i, sought.size(), sought) == 0;
    for (size_t k = 0; k < sought.size(); ++k) {
        if (isLeadByte(sought[k])) {
            // The trail byte is compared only when sought holds one, so a sought ending in a lone
            // lead byte matches on that byte alone.
            if (text[i + k] != sought[k] || (k + 1 < sought.size() && text[i + k + 1] != sought[k + 1]))
                return false;
            ++k;
        } else if (foldAsciiCase(text[i + k]) != foldAsciiCase(sought[k])) {
            return false;
        }
    }
    return true;
}

// Half-width (0x20) or full-width (0xA1 0xA1) space at index i; its length, or 0.
size_t spaceLength(std::string_view text, size_t i) {
    if (text[i] == ' ')
        return 1;
    if (i + 1 < text.size() && text[i] == '\xA1' && text[i + 1] == '\xA1')
        return 2;
    return 0;
}

Text changeCase(const Text& text, char from, char to) {
    Text result = text;
    size_t i = 0;
    while (i < result.size()) {
        const size_t step = charLength(result, i);
        // A lead byte that is the last byte stops the walk and keeps its value.
        if (step == 0)
            break;
        // Trail bytes are never visited, because i jumps over them by two, so a trail byte that
        // reads as a letter keeps its case.
        if (step == 1 && result[i] >= from && result[i] <= from + 25)
            result[i] = static_cast<char>(result[i] - from + to);
        i += step;
    }
    return result;
}

} // namespace

int32_t textLength(const Text& text) {
    return clampedSize(text.size());
}

int32_t compareText(const Text& a, const Text& b) {
    // std::char_traits<char> compares as unsigned char, and a shorter prefix
    // sorts first, which is the order of zero-terminated byte strings.
    const int c = a.compare(b);
    // std::string::compare may answer any negative or positive number, and this folds it to -1, 0
    // or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Text joinTexts(std::initializer_list<std::string_view> parts) {
    Text result;
    size_t total = 0;
    for (std::string_view part : parts)
        total += part.size();
    // One reservation for the summed length keeps the appends from reallocating.
    result.reserve(total);
    for (std::string_view part : parts)
        result.append(part);
    return result;
}

int32_t findText(const Text& text, const Text& sought, int32_t start, bool ignoreCase) {
    // start counts from 1, and 0 or a negative start is read as 1: findText("abc", "c", 0) scans
    // from the first byte and answers 3.
    const size_t from = start < 1 ? 0 : static_cast<size_t>(start) - 1;
    if (from >= text.size())
        return -1;
    if (sought.empty())
        return 1;
    size_t i = from;
    while (i < text.size()) {
        const size_t step = charLength(text, i);
        if (step == 0)
            break;
        // Only character starts are tried: after a two-byte character, its trail byte is skipped
        // even when it equals sought.
        if (matchesAt(text, i, sought, ignoreCase))
            return static_cast<int32_t>(i + 1);
        i += step;
    }
    return -1;
}

int32_t findTextFromEnd(const Text& text, const Text& sought, std::optional<int32_t> start, bool ignoreCase) {
    size_t limit = text.size();
    // The int64 casts keep a negative start from becoming a huge size_t. A start of 1 or less
    // leaves no bytes and answers -1, while a missing start or one past the length keeps the whole
    // text.
    if (start && static_cast<int64_t>(*start) <= static_cast<int64_t>(text.size()))
        limit = *start <= 1 ? 0 : static_cast<size_t>(*start) - 1;
    if (limit == 0)
        return -1;
    if (sought.empty())
        return 1;
    // Scanning forward keeps every comparison on a character boundary, which
    // stepping backwards through a double-byte text cannot guarantee.
    const std::string_view region(text.data(), limit);
    int32_t last = -1;
    size_t i = 0;
    while (i < region.size()) {
        const size_t step = charLength(region, i);
        // The scan stops once sought no longer fits in what is left, since no later position could
        // match.
        if (step == 0 || sought.size() > region.size() - i)
            break;
        if (matchesAt(region, i, sought, ignoreCase))
            last = static_cast<int32_t>(i + 1);
        i += step;
    }
    return last;
}

Text leftPart(const Text& text, int32_t n) {
    if (n <= 0)
        return {};
    // substr clamps the count, so an n past the end returns the whole text.
    return text.substr(0, static_cast<size_t>(n));
}

Text rightPart(const Text& text, int32_t n) {
    if (n <= 0)
        return {};
    // The count is clamped first, because text.size() - count would wrap for an n longer than the
    // text.
    const size_t count = std::min(static_cast<size_t>(n), text.size());
    return text.substr(text.size() - count);
}

Text middlePart(const Text& text, int32_t start, int32_t n) {
    // A start outside 1..length gives the empty text; this also keeps substr from being asked for
    // a position past the end.
    if (start < 1 || static_cast<size_t>(start) > text.size() || n <= 0)
        return {};
    return text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n));
}

Text replaceText(const Text& text, const Text& sought, const Text& replacement, int32_t start,
                 std::optional<int32_t> count, bool caseSensitive) {
    const size_t from = start < 1 ? 0 : static_cast<size_t>(start) - 1;
    if (text.empty() || sought.empty() || from >= text.size() || (count && *count == 0))
        return text;

    // Bytes before start are copied unchanged and never searched.
    Text result = text.substr(0, from);
    int32_t made = 0;
    size_t i = from;
    while (i < text.size()) {
        const size_t step = charLength(text, i);
        if (step == 0)
            break;
        if (matchesAt(text, i, sought, !caseSensitive)) {
            result += replacement;
            // The scan resumes right after the matched bytes, so matches never overlap and the
            // replacement is never searched: replacing "aa" in "aaa" makes one change.
            i += sought.size();
            ++made;
            if (count && made == *count)
                break;
        } else {
            result.append(text, i, step);
            i += step;
        }
    }
    // This copies what the loop left: the rest after count was reached, or a trailing lone lead
    // byte.
    result.append(text, i, Text::npos);
    return result;
}

TextList splitText(const Text& text, const Text& separator, std::optional<int32_t> maxPieces) {
    TextList pieces;
    if (text.empty() || (maxPieces && *maxPieces <= 0))
        return pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    // full is checked after each piece, so maxPieces 2 on "a,b,c" gives "a" and "b", and the rest
    // is dropped.
    const auto full = [&] { return maxPieces && pieces.size() >= static_cast<size_t>(*maxPieces); };
    size_t pieceStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t step = charLength(text, i);
        if (step == 0)
            break;
        // Separators always match with case, and only at character starts.
        if (matchesAt(text, i, separator, false)) {
            pieces.push_back(text.substr(pieceStart, i - pieceStart));
            i += separator.size();
            pieceStart = i;
            if (full())
                break;
        } else {
            i += step;
        }
    }
    // A text ending in a separator leaves pieceStart at its end, so "a,b," gives "a" and "b"; an
    // empty piece in the middle, as in "a,,b", is kept.
    if (pieceStart < text.size() && !full())
        pieces.push_back(text.substr(pieceStart));
    return pieces;
}

Text trimSpaces(const Text& text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t space = spaceLength(text, begin);
        if (space == 0)
            break;
        begin += space;
    }
    // Walk on by characters so that the space run at the end is found on
    // character boundaries; the end follows the last character kept.
    size_t end = begin;
    size_t i = begin;
    while (i < text.size()) {
        const size_t space = spaceLength(text, i);
        if (space != 0) {
            i += space;
            continue;
        }
        const size_t step = charLength(text, i);
        if (step == 0) {
            // A lead byte that is the last byte is kept, so the end moves to the text's end.
            end = text.size();
            break;
        }
        i += step;
        // end moves only past characters that are not spaces, so a trailing run of spaces falls
        // outside it.
        end = i;
    }
    return text.substr(begin, end - begin);
}

Text removeSpaces(const Text& text) {
    Text result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t space = spaceLength(text, i);
        if (space != 0) {
            i += space;
            continue;
        }
        const size_t step = charLength(text, i);
        if (step == 0)
            break;
        // Characters are copied whole, so the second byte of a two-byte character is never tested
        // as a half-width space.
        result.append(text, i, step);
        i += step;
    }
    // This copies a final lone lead byte, if any, that stopped the loop.
    result.append(text, i, Text::npos);
    return result;
}

Text toUpperCase(const Text& text) {
    return changeCase(text, 'a', 'A');
}

Text toLowerCase(const Text& text) {
    return changeCase(text, 'A', 'a');
}

Text asciiLowerCase(Text text) {
    // Every byte is folded, trail bytes too, because no character structure is assumed here.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

Text charFromCode(uint8_t code) {
    // A zero code gives the empty text, since a Text holds no zero byte.
    return code == 0 ? Text{} : Text(1, static_cast<char>(code));
}

Text spaces(int32_t n) {
    return n < 1 ? Text{} : Text(static_cast<size_t>(n), ' ');
}

Text repeatText(const Text& text, int32_t n) {
    Text result;
    if (n <= 0 || text.empty())
        return result;
    // One allocation holds all n copies.
    result.reserve(text.size() * static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k)
        result += text;
    return result;
}

int32_t bytesLength(const Bytes& bytes) {
    return clampedSize(bytes.size());
}

Bytes leftBytes(const Bytes& bytes, int32_t n) {
    if (n <= 0)
        return {};
    return bytes.substr(0, static_cast<size_t>(n));
}

Bytes zeroBytes(int32_t n) {
    // The result is filled with zero bytes, which a Bytes may hold though a Text may not.
    return n <= 0 ? Bytes{} : Bytes(static_cast<size_t>(n), '\0');
}

Bytes joinBytes(std::initializer_list<std::string_view> parts) {
    // Bytes and Text are both std::string, so joining is the same operation.
    return joinTexts(parts);
}

bool compareBytes(const Bytes& a, const Bytes& b) {
    return a == b;
}

Bytes bytesFromMemory(const void* address, int32_t n) {
    if (address == nullptr || n <= 0)
        return {};
    // The n bytes at address are copied into the result, zero bytes included.
    return Bytes(static_cast<const char*>(address), static_cast<size_t>(n));
}

int32_t uptimeMilliseconds() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // The tick count wraps: keep the low 32 bits and read them as signed.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms.count())));
}

void sleepMilliseconds(int32_t ms) {
    // A zero or negative duration returns at once, without sleeping.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace zd
