#include "analysis/KeyEstimator.h"

#include <dsp/keydetection/GetKeyMode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zd {

namespace {

// The detector's own smoothing: its chroma averaged, and its answers
// median-filtered, over this many seconds (as Queen Mary's key plug-in does).
constexpr double kAverageSeconds = 10.0;
constexpr float kTuning = 440.0f;
// A block quieter than this (about -70 dBFS) says nothing of the key; the
// detector would normalise its empty chroma into noise.
constexpr double kQuietestMeanSquare = 1e-7;

} // namespace

struct KeyEstimator::State {
    GetKeyMode detector;
    size_t block = 0;
    size_t hop = 0;
    std::vector<double> samples;  // the samples not yet taken in a full block
    std::array<long, 24> votes{}; // 0–11 major C…B, 12–23 minor C…B

    explicit State(int sampleRate)
        : detector(sampleRate, kTuning, kAverageSeconds, kAverageSeconds), block(detector.getBlockSize()),
          hop(std::min<size_t>(detector.getHopSize(), detector.getBlockSize())) {
        samples.reserve(block);
    }

    void take() {
        double sum = 0;
        for (double v : samples)
            sum += v * v;
        if (sum / static_cast<double>(block) >= kQuietestMeanSquare) {
            // Keys come numbered 1–12 for major C…B and 13–24 for minor.
            const int key = detector.process(samples.data());
            if (key >= 1 && key <= 24)
                ++votes[static_cast<size_t>(key - 1)];
        }
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(hop));
    }
};

KeyEstimator::KeyEstimator(int sampleRate)
    : state_(sampleRate >= 8000 ? std::make_unique<State>(sampleRate) : nullptr) {}

KeyEstimator::~KeyEstimator() = default;

void KeyEstimator::feed(const float* mono, size_t frames) {
    if (!state_)
        return;
    State& s = *state_;
    while (frames > 0) {
        const size_t taking = std::min(frames, s.block - s.samples.size());
        s.samples.insert(s.samples.end(), mono, mono + taking);
        mono += taking;
        frames -= taking;
        if (s.samples.size() == s.block)
            s.take();
    }
}

MusicalKey KeyEstimator::key() {
    if (!state_)
        return {};
    const auto& votes = state_->votes;
    const auto most = std::max_element(votes.begin(), votes.end());
    if (*most == 0)
        return {};
    const int index = static_cast<int>(most - votes.begin());
    return {index % 12, index >= 12};
}

} // namespace zd
