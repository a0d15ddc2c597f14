#pragma once
// The key of a track from its audio, mono, fed block by block: Queen Mary's
// key detector (qm-dsp GetKeyMode) over the whole track, the key found most
// often winning. Memory is bounded whatever the length.

#include "analysis/MusicalKey.h"

#include <cstddef>
#include <memory>

namespace zd {

class KeyEstimator {
public:
    explicit KeyEstimator(int sampleRate);
    ~KeyEstimator();
    KeyEstimator(const KeyEstimator&) = delete;
    KeyEstimator& operator=(const KeyEstimator&) = delete;

    void feed(const float* mono, size_t frames);
    // Not found for silence or audio too short to tell.
    MusicalKey key();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zd
