#include "analysis/TempoRange.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace zd {
namespace {

TEST(TempoRange, FoldsIntoTheRangeAndRoundsToOneDecimal) {
    struct Case {
        double bpm;
        TempoRange range;
        double folded;
    };
    const TempoRange standard;
    const std::vector<Case> cases = {
        {128, standard, 128},
        {174.96, standard, 175},
        {87.5, standard, 87.5},
        {350, standard, 175},
        {700.4, standard, 175.1},
        {60, standard, 120},
        {30.04, standard, 120.2},
        {180, standard, 180},
        {180.2, standard, 90.1},
        {70, standard, 70},
        {69.9, standard, 139.8},
        {174, {60, 120}, 87},
        {87, {100, 200}, 174},
        {0, standard, 0},
        {-120, standard, 0},
        {std::numeric_limits<double>::quiet_NaN(), standard, 0},
        {std::numeric_limits<double>::infinity(), standard, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        EXPECT_DOUBLE_EQ(foldTempo(c.bpm, c.range), c.folded);
    }
}

// A range narrower than an octave cannot be set, but folding into one must still end.
TEST(TempoRange, NarrowRangeStillEnds) {
    const double folded = foldTempo(95, TempoRange{100, 150});
    EXPECT_GT(folded, 0);
}

TEST(TempoRange, ParsesWhatTheOptionsWrite) {
    struct Case {
        const char* text;
        double lowest;
        double highest;
    };
    const std::vector<Case> cases = {
        {"70-180", 70, 180},     {"70\u2013180", 70, 180}, {" 85 - 170 ", 85, 170},
        {"60.5-121", 60.5, 121}, {"30-300", 30, 300},      {"100\u2014200", 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<TempoRange> range = parseTempoRange(c.text);
        ASSERT_TRUE(range.has_value());
        EXPECT_DOUBLE_EQ(range->lowest, c.lowest);
        EXPECT_DOUBLE_EQ(range->highest, c.highest);
    }
}

TEST(TempoRange, RefusesRangesThatAreNotValid) {
    for (const char* text : {"", "70", "70-", "-180", "180-70", "100-150", "20-180", "70-400", "70-180x", "70 180",
                             "a-b", "70--180", "nan-180", "70-inf"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseTempoRange(text).has_value());
    }
}

} // namespace
} // namespace zd
