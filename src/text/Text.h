#pragma once
// Texts, byte strings, numbers and time: the small set of operations every
// layer uses, with fixed conventions.
//
// A Text is a string of code-page-936 bytes with no zero byte inside; absent
// and empty are the same. A byte string (Bytes) may hold zero bytes. Both are
// std::string. Positions count bytes from 1 and searches answer -1 when they
// find nothing. Searching, replacing, splitting, trimming and case changes step
// over two-byte characters (a byte of 0x80 or above starts one); leftPart,
// rightPart and middlePart count plain bytes and may cut one in two.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zd {

using Text = std::string;
using Bytes = std::string;
using TextList = std::vector<Text>;

// Texts
int32_t textLength(const Text& text);
// -1, 0 or 1 comparing unsigned bytes; a prefix is smaller. Case and width matter.
int32_t compareText(const Text& a, const Text& b);
Text joinTexts(std::initializer_list<std::string_view> parts);
int32_t findText(const Text& text, const Text& sought, int32_t start = 1, bool ignoreCase = false);
// The last occurrence lying wholly within the first start-1 bytes (the whole
// text when start is not supplied or beyond the length).
int32_t findTextFromEnd(const Text& text, const Text& sought, std::optional<int32_t> start = std::nullopt,
                        bool ignoreCase = false);
Text leftPart(const Text& text, int32_t n);
Text rightPart(const Text& text, int32_t n);
Text middlePart(const Text& text, int32_t start, int32_t n);
// count not supplied = replace all.
Text replaceText(const Text& text, const Text& sought, const Text& replacement = {}, int32_t start = 1,
                 std::optional<int32_t> count = std::nullopt, bool caseSensitive = true);
// maxPieces not supplied = unlimited. A trailing empty piece is dropped.
TextList splitText(const Text& text, const Text& separator = ",", std::optional<int32_t> maxPieces = std::nullopt);
Text trimSpaces(const Text& text);   // half-width 0x20 and full-width 0xA1 0xA1, both ends
Text removeSpaces(const Text& text); // every half-width and full-width space
Text toUpperCase(const Text& text);
Text toLowerCase(const Text& text);
// Every byte A-Z in small letters, whatever the text's encoding: for the parts of an
// address (scheme, host) that are ASCII, in code page 936 or UTF-8 alike.
Text asciiLowerCase(Text text);
Text charFromCode(uint8_t code); // empty for 0
Text spaces(int32_t n);
Text repeatText(const Text& text, int32_t n);

// Conversions
int32_t textToInteger(const Text& text); // full-width folded; saturates to the int32 range
double textToNumber(const Text& text);   // full-width folded
// Numbers from the network and from files are range-checked before they are used:
// nothing unless text is one or more decimal digits (nothing else, no sign) whose
// value fits int64.
std::optional<int64_t> decimalToInt64(std::string_view text);
// Nothing unless value is a finite whole number in [0, 2^63).
std::optional<int64_t> wholeNumberToInt64(double value);
// A speed limit in curl's --limit-rate syntax, as bytes per second: a whole number,
// alone or followed by K, M or G (either case; 1024-based, as curl counts them).
// Blanks around it and full-width digits are allowed; empty or 0 means no limit
// (0). Nothing for anything else: a sign, a fraction, another suffix, overflow.
std::optional<int64_t> parseRateLimit(const Text& text);
Text numberToText(int32_t value);
Text numberToText(int64_t value);
Text numberToText(float value);       // "%.6g"
Text numberToText(double value);      // "%.13g"
Text bytesToText(const Bytes& bytes); // up to the first zero byte
Bytes textToBytes(const Text& text);
int32_t truncateToInteger(double value);          // toward zero, low 32 bits kept
double roundNumber(double x, int32_t digits = 0); // halves away from zero
double remainder(double a, double b);             // sign of a
int32_t bitwiseOr(std::initializer_list<int32_t> values);

// Byte strings
int32_t bytesLength(const Bytes& bytes);
Bytes leftBytes(const Bytes& bytes, int32_t n);
Bytes zeroBytes(int32_t n);
Bytes joinBytes(std::initializer_list<std::string_view> parts);
bool compareBytes(const Bytes& a, const Bytes& b); // true when equal
Bytes bytesFromMemory(const void* address, int32_t n);

// Time
int32_t uptimeMilliseconds(); // monotonic clock, low 32 bits
void sleepMilliseconds(int32_t ms);

} // namespace zd
