#pragma once
// The range a tempo is folded into: dance music's trackers find half or double
// the tempo as often as the tempo itself, so a figure outside the range is
// doubled or halved until it lands in it.

#include <optional>
#include <string_view>

namespace zd {

struct TempoRange {
    double lowest = 70.0;
    double highest = 180.0;
    // The limits a user may set: a range must span at least an octave
    // (highest >= 2 * lowest) so that every tempo folds into it.
    static constexpr double floor = 30.0;
    static constexpr double ceiling = 300.0;
    bool valid() const { return lowest >= floor && highest <= ceiling && highest >= 2 * lowest; }
};

// bpm doubled or halved into range, rounded to one decimal; 0 stays 0 (no tempo).
double foldTempo(double bpm, const TempoRange& range);

// "70-180" (or "70–180", blanks allowed) as the options and the settings file write it.
std::optional<TempoRange> parseTempoRange(std::string_view text);

} // namespace zd
