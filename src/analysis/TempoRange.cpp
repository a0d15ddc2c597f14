/*
 * Reads a tempo range from text and folds a tempo into a range. The helpers cut what they read off
 * the text they are given, so parsing walks it once: number, dash, number, end.
 */
#include "analysis/TempoRange.h"

#include <charconv>
#include <cmath>

namespace zd {

namespace {

void skipBlanks(std::string_view& text) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
}

// A plain decimal such as 72.5, with no exponent. The blanks on both sides are consumed too, so
// "70 - 180" parses.
std::optional<double> number(std::string_view& text) {
    skipBlanks(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    skipBlanks(text);
    return value;
}

bool consumeDash(std::string_view& text) {
    for (std::string_view dash : {"-", "\u2013", "\u2014"}) {
        if (text.substr(0, dash.size()) == dash) {
            text.remove_prefix(dash.size());
            return true;
        }
    }
    return false;
}

} // namespace

// For 70-180: 400 halves to 200 and then to 100.0, 45 doubles to 90.0, and 127.46 rounds to 127.5.
double foldTempo(double bpm, const TempoRange& range) {
    if (!std::isfinite(bpm) || bpm <= 0)
        return 0;
    while (bpm > range.highest)
        bpm /= 2;
    // Doubling stops short of the top, so a range narrower than an octave cannot loop.
    while (bpm < range.lowest && bpm * 2 <= range.highest)
        bpm *= 2;
    return std::round(bpm * 10) / 10;
}

std::optional<TempoRange> parseTempoRange(std::string_view text) {
    const std::optional<double> lowest = number(text);
    if (!lowest || !consumeDash(text))
        return std::nullopt;
    const std::optional<double> highest = number(text);
    // Anything left over, as in "70-180x", fails the parse.
    if (!highest || !text.empty())
        return std::nullopt;
    const TempoRange range{*lowest, *highest};
    // "100-180" is refused here because it spans less than an octave.
    if (!range.valid())
        return std::nullopt;
    return range;
}

} // namespace zd
