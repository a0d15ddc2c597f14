#pragma once
// The true peak of interleaved float audio, as libebur128 measures it (and so
// loudgain): the samples oversampled four times (twice at 96 kHz and over,
// not at all from 192 kHz) by the same 49-tap windowed-sinc interpolator,
// summed in the same order, so the figures agree to the last bit. Written
// apart because libebur128's own loop walks a ring buffer one product at a
// time and took three times as long as the loudness itself.

#include <cstddef>
#include <vector>

namespace zd {

class TruePeakMeter {
public:
    TruePeakMeter(int sampleRate, int channels);

    void feed(const float* interleaved, size_t frames);
    // Linear, the loudest channel; never below the sample peak.
    double peak() const { return peak_; }

private:
    void measureChannel(size_t channel, size_t frames);

    int channels_;
    int factor_;
    size_t history_; // samples of the past each phase reaches back to
    // Per phase, its coefficients in the order libebur128 sums them: the
    // k-th multiplies the sample k steps back.
    std::vector<std::vector<double>> phases_;
    // Per channel: history_ samples of the past, then the block.
    std::vector<std::vector<float>> samples_;
    std::vector<double> sums_;
    double peak_ = 0;
};

} // namespace zd
