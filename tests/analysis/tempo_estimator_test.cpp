#include "analysis/TempoEstimator.h"

#include "support/SynthesisedPcm.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace zd {
namespace {

double bpmOf(const std::vector<float>& samples, int rate, size_t block = 4096) {
    TempoEstimator estimator(rate);
    for (size_t at = 0; at < samples.size(); at += block)
        estimator.feed(samples.data() + at, std::min(block, samples.size() - at));
    return estimator.bpm();
}

TEST(TempoEstimator, FindsTheTempoOfALoop) {
    struct Case {
        double bpm;
        test::DrumPattern pattern;
        int rate;
    };
    // 166 in two-step is a loop the tracker alone reads as its dotted beat (110.7).
    const std::vector<Case> cases = {
        {128, test::DrumPattern::fourToTheFloor, 44100},
        {166, test::DrumPattern::twoStep, 44100},
        {93.7, test::DrumPattern::twoStep, 48000},
        {141.3, test::DrumPattern::fourToTheFloor, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        const auto loop = test::drumLoop(c.bpm, c.pattern, c.rate, 40);
        if (!loop)
            GTEST_SKIP() << "ffmpeg cannot make the loop";
        EXPECT_NEAR(bpmOf(*loop, c.rate), c.bpm, c.bpm * 0.005);
    }
}

// The audio streams in blocks of whatever size the decoder hands out.
TEST(TempoEstimator, BlockSizeChangesNothing) {
    const auto loop = test::drumLoop(122.5, test::DrumPattern::fourToTheFloor, 44100, 30);
    if (!loop)
        GTEST_SKIP() << "ffmpeg cannot make the loop";
    const double whole = bpmOf(*loop, 44100, loop->size());
    EXPECT_NEAR(whole, 122.5, 0.5);
    for (size_t block : {1, 511, 1024, 100003})
        EXPECT_EQ(bpmOf(*loop, 44100, block), whole) << block;
}

TEST(TempoEstimator, NoBeatNoTempo) {
    const std::vector<float> silence(44100 * 20, 0.0f);
    EXPECT_EQ(bpmOf(silence, 44100), 0);
    EXPECT_EQ(bpmOf({}, 44100), 0);

    const auto noise = test::pcmFrom("ffmpeg -nostdin -v error -f lavfi -i anoisesrc=d=20:a=0.3 -f f32le -ac 1 -");
    const auto tone = test::pcmFrom("ffmpeg -nostdin -v error -f lavfi -i sine=f=440:d=20 -f f32le -ac 1 -");
    const auto loop = test::drumLoop(128, test::DrumPattern::fourToTheFloor, 44100, 3);
    if (!noise || !tone || !loop)
        GTEST_SKIP() << "ffmpeg cannot make the audio";
    EXPECT_EQ(bpmOf(*noise, 44100), 0);
    EXPECT_EQ(bpmOf(*tone, 44100), 0);
    EXPECT_EQ(bpmOf(*loop, 44100), 0) << "three seconds are too short to tell";
}

} // namespace
} // namespace zd
