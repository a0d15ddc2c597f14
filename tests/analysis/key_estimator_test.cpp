/*
 * Checks the key estimator on synthesised chord progressions. It must find the right key at
 * several sample rates and give the same answer however the samples are split into feed calls.
 * Silence, no samples, or too short a sound must give no key. Tests skip when the chord helper
 * returns nothing.
 */
#include "analysis/KeyEstimator.h"

#include "support/SynthesisedPcm.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace zd {
namespace {

MusicalKey keyOf(const std::vector<float>& samples, int rate, size_t block = 4096) {
    KeyEstimator estimator(rate);
    // Feeds blocks of at most block samples, with the last block taking what is left; e.g. 10000
    // samples at 4096 give 4096, 4096 and 1808.
    for (size_t at = 0; at < samples.size(); at += block)
        estimator.feed(samples.data() + at, std::min(block, samples.size() - at));
    return estimator.key();
}

TEST(KeyEstimator, FindsTheKeyOfAProgression) {
    struct Case {
        MusicalKey key;
        int rate;
    };
    // The tonic counts semitones from C, so {9, true} is A minor. Rates of 22050, 44100 and 48000
    // keep any result from resting on one rate.
    const std::vector<Case> cases = {
        {{0, false}, 44100},  // C
        {{9, true}, 44100},   // Am
        {{6, false}, 48000},  // F#
        {{3, true}, 48000},   // Ebm
        {{8, true}, 22050},   // G#m
        {{10, false}, 44100}, // Bb
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(keyText(c.key, KeyNotation::standard));
        const auto progression = test::chordProgression(c.key.tonic, c.key.minor, c.rate, 3);
        if (!progression)
            GTEST_SKIP() << "sox cannot make the chords";
        EXPECT_EQ(keyOf(*progression, c.rate), c.key);
    }
}

TEST(KeyEstimator, BlockSizeChangesNothing) {
    const auto progression = test::chordProgression(2, true, 44100, 2);
    if (!progression)
        GTEST_SKIP() << "sox cannot make the chords";
    // One feed of the whole progression is the reference the other block sizes must match.
    const MusicalKey whole = keyOf(*progression, 44100, progression->size());
    EXPECT_EQ(whole, (MusicalKey{2, true}));
    // 1 feeds one sample per call, and 65537 is an odd size far above the default; each must give
    // the same key as the single feed.
    for (size_t block : {1, 1000, 65537})
        EXPECT_EQ(keyOf(*progression, 44100, block), whole) << block;
}

TEST(KeyEstimator, SilenceOrTooLittleHasNoKey) {
    // Ten seconds of zeros must find no key, as must no samples at all.
    EXPECT_FALSE(keyOf(std::vector<float>(44100 * 10, 0.0f), 44100).found());
    EXPECT_FALSE(keyOf({}, 44100).found());
    const auto progression = test::chordProgression(0, false, 44100, 1);
    if (!progression)
        GTEST_SKIP() << "sox cannot make the chords";
    // Under one of the detector's blocks (0.74 s at 44.1 kHz).
    const std::vector<float> glimpse(progression->begin(), progression->begin() + 44100 / 2);
    EXPECT_FALSE(keyOf(glimpse, 44100).found());
}

} // namespace
} // namespace zd
