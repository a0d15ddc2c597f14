#pragma once
// What listening to a track finds: its tempo, key, ReplayGain 2.0 loudness and
// a fingerprint of its first two minutes. The file is decoded with FFmpeg's
// libraries and streamed through the four analysers at once, never held whole.
// Nothing here writes anything; no Qt.

#include "analysis/MusicalKey.h"
#include "analysis/TempoRange.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zd {

struct TrackAnalysis {
    bool ok = false;
    std::string problem; // UTF-8: why there is no analysis (not audio, damaged, cancelled)
    bool cancelled = false;
    double seconds = 0; // the audio's length
    double bpm = 0;     // folded into the range, one decimal; 0 when no beat was found
    MusicalKey key;
    // ReplayGain 2.0 track gain: -18 LUFS minus the track's integrated
    // loudness; 0 for silence (nothing over the gate at -70 LUFS).
    double gainDb = 0;
    double peak = 0;                   // the track's true peak (as loudgain reports it), linear: 1.0 is full scale
    std::vector<uint32_t> fingerprint; // chromaprint's raw fingerprint of the first two minutes
};

// Analyses the media readable through fd (read with pread, from offset 0; the
// descriptor is the caller's, left open). cancel, when set, is looked at
// between blocks: the answer is then cancelled, not ok.
TrackAnalysis analyzeTrack(int fd, const TempoRange& range, const std::atomic<bool>* cancel = nullptr);

// "-3.21 dB" and "0.988525" as the ReplayGain tags write them.
std::string gainText(double gainDb);
std::string peakText(double peak);

} // namespace zd
