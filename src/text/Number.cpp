#include "text/Text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace zd {

namespace {

// Full-width ASCII forms become their half-width bytes so that numbers typed
// with a Chinese input method convert like plain ones.
Text foldFullWidth(const Text& text) {
    Text result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            result += text[i++];
            continue;
        }
        if (i + 1 >= text.size())
            break; // a lead byte with nothing after it ends the scan
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE)
            result += static_cast<char>(trail - 0x80);
        else if (lead == 0xA1 && trail == 0xA1)
            result += ' ';
        else if (lead == 0xA1 && trail == 0xAB)
            result += '~';
        else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF))
            result += '*';
        else
            result.append(text, i, 2);
        i += 2;
    }
    result.append(text, i, Text::npos);
    return result;
}

// The white space the C library's number conversions skip in the "C" locale.
bool isCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

size_t skipSpace(const Text& text) {
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    return i;
}

template <typename Number> Text formatGeneral(Number value, int precision) {
    // std::to_chars formats as printf does in the "C" locale, whatever
    // LC_NUMERIC the GUI toolkit has set.
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    if (error != std::errc{})
        return {};
    return Text(buffer, end);
}

} // namespace

int32_t textToInteger(const Text& text) {
    const Text folded = foldFullWidth(text);
    size_t i = skipSpace(folded);
    bool negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-'))
        negative = folded[i++] == '-';
    // Accumulate the magnitude with a ceiling so that long digit runs saturate
    // to the int32 range instead of overflowing.
    constexpr int64_t ceiling = static_cast<int64_t>(INT32_MAX) + 1;
    int64_t magnitude = 0;
    for (; i < folded.size() && isDigit(folded[i]); ++i)
        magnitude = std::min<int64_t>(magnitude * 10 + (folded[i] - '0'), ceiling);
    if (negative)
        return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(std::min<int64_t>(magnitude, INT32_MAX));
}

std::optional<int64_t> decimalToInt64(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<int64_t> wholeNumberToInt64(double value) {
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value < 0 || value >= limit || std::trunc(value) != value)
        return std::nullopt;
    return static_cast<int64_t>(value);
}

std::optional<int64_t> parseRateLimit(const Text& text) {
    const Text folded = foldFullWidth(trimSpaces(text));
    if (folded.empty())
        return 0;
    int shift = 0;
    size_t digits = folded.size();
    switch (folded.back()) {
    case 'K':
    case 'k':
        shift = 10;
        break;
    case 'M':
    case 'm':
        shift = 20;
        break;
    case 'G':
    case 'g':
        shift = 30;
        break;
    default:
        break;
    }
    if (shift > 0)
        --digits;
    const std::optional<int64_t> number = decimalToInt64(std::string_view(folded).substr(0, digits));
    if (!number || *number > (std::numeric_limits<int64_t>::max() >> shift))
        return std::nullopt;
    return *number << shift;
}

double textToNumber(const Text& text) {
    const Text folded = foldFullWidth(text);
    size_t i = skipSpace(folded);
    bool negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-'))
        negative = folded[i++] == '-';
    // Only a decimal number counts: no second sign, no hexadecimal, no inf/nan
    // words, which std::from_chars would otherwise take.
    if (i >= folded.size() || !(isDigit(folded[i]) || folded[i] == '.'))
        return 0.0;
    const char* first = folded.data() + i;
    const char* last = folded.data() + folded.size();
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::invalid_argument)
        return 0.0;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone when it does not fit; strtod gives
        // the saturated or underflowed value, in the "C" locale.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        const std::string matched(first, end);
        value = cLocale != static_cast<locale_t>(nullptr) ? strtod_l(matched.c_str(), nullptr, cLocale)
                                                          : std::strtod(matched.c_str(), nullptr);
    }
    return negative ? -value : value;
}

Text numberToText(int32_t value) {
    return std::to_string(value);
}

Text numberToText(int64_t value) {
    return std::to_string(value);
}

Text numberToText(float value) {
    return formatGeneral(value, 6);
}

Text numberToText(double value) {
    return formatGeneral(value, 13);
}

Text bytesToText(const Bytes& bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

Bytes textToBytes(const Text& text) {
    return text;
}

int32_t truncateToInteger(double value) {
    // Converting a double outside the integer range is undefined: NaN gives 0
    // and magnitudes beyond int64 saturate before the low 32 bits are kept.
    if (std::isnan(value))
        return 0;
    int64_t whole;
    if (value >= 9223372036854775808.0)
        whole = INT64_MAX;
    else if (value < -9223372036854775808.0)
        whole = INT64_MIN;
    else
        whole = static_cast<int64_t>(value);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

double roundNumber(double x, int32_t digits) {
    if (x == 0.0 || !std::isfinite(x))
        return x;
    const double magnitude = std::fabs(x);
    const double scale = std::pow(10.0, std::abs(digits));
    const double scaled = digits > 0 ? magnitude * scale : (digits < 0 ? magnitude / scale : magnitude);
    if (!std::isfinite(scaled))
        return x; // more places than a double holds: nothing to round
    double whole = 0.0;
    const double fraction = std::modf(scaled + 0.000000000001, &whole);
    if (fraction >= 0.5)
        whole += 1.0;
    if (whole == 0.0)
        return 0.0;
    const double rounded = digits > 0 ? whole / scale : (digits < 0 ? whole * scale : whole);
    return x < 0 ? -rounded : rounded;
}

double remainder(double a, double b) {
    return std::fmod(a, b);
}

int32_t bitwiseOr(std::initializer_list<int32_t> values) {
    int32_t result = 0;
    for (int32_t value : values)
        result |= value;
    return result;
}

} // namespace zd
