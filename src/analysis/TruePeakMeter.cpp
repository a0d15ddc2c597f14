#include "analysis/TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zd {

namespace {

constexpr unsigned interpolatorTaps = 49;
// libebur128 leaves out coefficients this close to zero.
constexpr double negligible = 0.000001;
constexpr size_t blockFrames = 1024;

} // namespace

TruePeakMeter::TruePeakMeter(int sampleRate, int channels)
    : channels_(channels), factor_(sampleRate < 96000    ? 4
                                   : sampleRate < 192000 ? 2
                                                         : 1),
      history_((interpolatorTaps + unsigned(factor_) - 1) / unsigned(factor_)), phases_(size_t(factor_)),
      samples_(size_t(channels), std::vector<float>(history_, 0.0f)) {
    if (factor_ == 1)
        return;
    // A Hann-windowed sinc, dealt out to the phases tap by tap.
    for (unsigned j = 0; j < interpolatorTaps; ++j) {
        const double m = double(j) - double(interpolatorTaps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > negligible)
            c = std::sin(m * std::numbers::pi / factor_) / (m * std::numbers::pi / factor_);
        c *= 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (interpolatorTaps - 1)));
        std::vector<double>& phase = phases_[j % unsigned(factor_)];
        // A coefficient left out still keeps the place of the sample it would multiply.
        phase.resize(j / unsigned(factor_) + 1, 0.0);
        if (std::fabs(c) > negligible)
            phase[j / unsigned(factor_)] = c;
    }
}

void TruePeakMeter::feed(const float* interleaved, size_t frames) {
    while (frames > 0) {
        const size_t count = std::min(frames, blockFrames);
        for (size_t c = 0; c < size_t(channels_); ++c) {
            std::vector<float>& x = samples_[c];
            x.resize(history_ + count);
            for (size_t i = 0; i < count; ++i)
                x[history_ + i] = interleaved[i * size_t(channels_) + c];
            measureChannel(c, count);
            std::copy(x.end() - std::ptrdiff_t(history_), x.end(), x.begin());
        }
        interleaved += count * size_t(channels_);
        frames -= count;
    }
}

void TruePeakMeter::measureChannel(size_t channel, size_t frames) {
    const float* x = samples_[channel].data() + history_;
    float loudest = 0;
    for (size_t i = 0; i < frames; ++i)
        loudest = std::max(loudest, std::fabs(x[i]));
    sums_.resize(frames);
    for (const std::vector<double>& phase : phases_) {
        // Sums built up one coefficient at a time over the whole block, so the
        // loop runs over the samples and the compiler can widen it.
        std::fill(sums_.begin(), sums_.end(), 0.0);
        for (size_t k = 0; k < phase.size(); ++k) {
            const double c = phase[k];
            if (c == 0.0)
                continue;
            const float* back = x - k;
            for (size_t i = 0; i < frames; ++i)
                sums_[i] += double(back[i]) * c;
        }
        for (size_t i = 0; i < frames; ++i)
            loudest = std::max(loudest, std::fabs(float(sums_[i])));
    }
    peak_ = std::max(peak_, double(loudest));
}

} // namespace zd
