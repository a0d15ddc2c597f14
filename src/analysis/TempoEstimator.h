#pragma once
// The tempo of a track from its audio, mono, fed block by block (the audio is
// never held whole: what is kept is one onset value per hop, a few hundred
// bytes a second). Queen Mary's onset detection function and tempo tracker
// (qm-dsp).

#include <cstddef>
#include <memory>

namespace zd {

class TempoEstimator {
public:
    explicit TempoEstimator(int sampleRate);
    ~TempoEstimator();
    TempoEstimator(const TempoEstimator&) = delete;
    TempoEstimator& operator=(const TempoEstimator&) = delete;

    void feed(const float* mono, size_t frames);
    // The tempo in beats per minute, not folded or rounded; 0 when the audio
    // holds no beat (silence, too short).
    double bpm();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zd
