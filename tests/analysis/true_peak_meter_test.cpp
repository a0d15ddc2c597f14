// The true peak agrees with libebur128's own to the last bit, at every rate
// and however the audio is cut into blocks, and finds the overs between samples.

#include "analysis/TruePeakMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace zd {
namespace {

// Stereo: left a tone at a quarter of the rate whose samples all fall 45°
// off its crests, right noise.
std::vector<float> testAudio(size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
    std::vector<float> audio(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        audio[2 * i] = float(0.9 * std::sin(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4));
        audio[2 * i + 1] = noise(random);
    }
    return audio;
}

double libebur128TruePeak(int rate, const std::vector<float>& audio) {
    ebur128_state* state = ebur128_init(2, unsigned(rate), EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(state, audio.data(), audio.size() / 2);
    double peak = 0;
    for (unsigned c = 0; c < 2; ++c) {
        double channelPeak = 0;
        ebur128_true_peak(state, c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&state);
    return peak;
}

TEST(TruePeakMeter, AgreesWithLibebur128ToTheLastBit) {
    for (const int rate : {44100, 48000, 96000, 192000}) {
        for (const size_t block : {size_t(37), size_t(1000), size_t(5000)}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz in blocks of " << block);
            const std::vector<float> audio = testAudio(20000, unsigned(rate));
            TruePeakMeter meter(rate, 2);
            for (size_t start = 0; start < audio.size() / 2; start += block)
                meter.feed(audio.data() + 2 * start, std::min(block, audio.size() / 2 - start));
            EXPECT_EQ(meter.peak(), libebur128TruePeak(rate, audio));
        }
    }
}

TEST(TruePeakMeter, FindsTheCrestsBetweenSamples) {
    std::vector<float> tone = testAudio(4410, 1);
    for (size_t i = 1; i < tone.size(); i += 2)
        tone[i] = 0;
    TruePeakMeter meter(44100, 2);
    meter.feed(tone.data(), tone.size() / 2);
    const float samplePeak = *std::max_element(tone.begin(), tone.end());
    EXPECT_NEAR(samplePeak, 0.9 * std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(meter.peak(), 0.9, 0.02);
}

} // namespace
} // namespace zd
