/*
 * Decodes a track once and feeds each block to listeners that measure loudness, true peak, tempo,
 * key and a fingerprint at the same time. analyzeTrack opens the decoder, sizes the listeners by
 * its rate and channels, and streams every block to them. It asks for results only after a
 * finished decode; any earlier stop gives a result that is not ok.
 */
#include "analysis/TrackAnalysis.h"

#include "analysis/AudioDecoder.h"
#include "analysis/KeyEstimator.h"
#include "analysis/TempoEstimator.h"
#include "analysis/TruePeakMeter.h"

#include <chromaprint.h>
#include <ebur128.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace zd {

namespace {

constexpr double replayGainReference = -18.0; // LUFS, as ReplayGain 2.0 sets it
constexpr double fingerprintSeconds = 120.0;

// ebur128_destroy takes the address of the pointer, so the deleter passes the address of its own
// copy.
struct LoudnessMeterFree {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
struct FingerprinterFree {
    void operator()(ChromaprintContext* context) const { chromaprint_free(context); }
};

// Fixed decimals with a point whatever the locale (the window sets one).
std::string fixedText(double value, int decimals) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

// The listeners of one pass: loudness on every channel, the rest on a mono mix.
class Listeners {
public:
    // Members start in declaration order, so framesToFingerprint_ is the first two minutes in
    // frames: 5,292,000 at 44,100 Hz.
    Listeners(int rate, int channels)
        : channels_(channels), loudness_(ebur128_init(unsigned(channels), unsigned(rate), EBUR128_MODE_I)),
          peak_(rate, channels), fingerprinter_(chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT)), tempo_(rate),
          key_(rate), framesToFingerprint_(int64_t(fingerprintSeconds * rate)) {
        // A null handle from either library, or a failed start, leaves the listeners unusable. The
        // fingerprinter is started for one channel, the mono mix.
        ready_ = loudness_ && fingerprinter_ && chromaprint_start(fingerprinter_.get(), rate, 1) == 1;
    }

    bool ready() const { return ready_; }

    void feed(const float* interleaved, size_t frames) {
        ebur128_add_frames_float(loudness_.get(), interleaved, frames);
        peak_.feed(interleaved, frames);
        mono_.resize(frames);
        if (channels_ == 1) {
            std::copy(interleaved, interleaved + frames, mono_.begin());
        } else {
            // Each mono sample is the average of the channels: a stereo frame of 0.5 and -0.3
            // gives 0.1.
            const float share = 1.0f / float(channels_);
            for (size_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (int c = 0; c < channels_; ++c)
                    sum += interleaved[i * size_t(channels_) + size_t(c)];
                mono_[i] = sum * share;
            }
        }
        tempo_.feed(mono_.data(), frames);
        key_.feed(mono_.data(), frames);
        // Only the block's first frames, up to what remains of the two minutes, are fingerprinted.
        // Once the count reaches zero, the fingerprinter gets nothing more.
        if (framesToFingerprint_ > 0) {
            const size_t count = size_t(std::min<int64_t>(framesToFingerprint_, int64_t(frames)));
            pcm_.resize(count);
            for (size_t i = 0; i < count; ++i)
                pcm_[i] = int16_t(std::lrint(std::clamp(mono_[i], -1.0f, 1.0f) * 32767.0f));
            chromaprint_feed(fingerprinter_.get(), pcm_.data(), int(count));
            framesToFingerprint_ -= int64_t(count);
        }
    }

    // Called once, after the whole track was fed. The fingerprint stays empty when chromaprint
    // fails or returns nothing.
    void finish(TrackAnalysis& analysis, const TempoRange& range) {
        // A track at -9.5 LUFS gets -18 - (-9.5) = -8.5 dB.
        double loudness = 0;
        // Nothing over the gate (silence) has no loudness to correct: no gain.
        if (ebur128_loudness_global(loudness_.get(), &loudness) == EBUR128_SUCCESS && std::isfinite(loudness))
            analysis.gainDb = replayGainReference - loudness;
        analysis.peak = peak_.peak();

        uint32_t* raw = nullptr;
        int size = 0;
        if (chromaprint_finish(fingerprinter_.get()) == 1 &&
            chromaprint_get_raw_fingerprint(fingerprinter_.get(), &raw, &size) == 1 && raw && size > 0)
            analysis.fingerprint.assign(raw, raw + size);
        // The buffer chromaprint handed out is released whether or not it was copied.
        chromaprint_dealloc(raw);

        analysis.bpm = foldTempo(tempo_.bpm(), range);
        analysis.key = key_.key();
    }

private:
    int channels_;
    std::unique_ptr<ebur128_state, LoudnessMeterFree> loudness_;
    // True peak, as loudgain reports by default: a sample peak misses the
    // overs that appear between samples once the audio is played.
    TruePeakMeter peak_;
    std::unique_ptr<ChromaprintContext, FingerprinterFree> fingerprinter_;
    TempoEstimator tempo_;
    KeyEstimator key_;
    int64_t framesToFingerprint_;
    bool ready_ = false;
    std::vector<float> mono_;
    std::vector<int16_t> pcm_;
};

// Only a cancelled outcome marks the result cancelled; ok stays false either way.
TrackAnalysis notAnalysed(AudioDecoder::Outcome outcome, const std::string& problem) {
    TrackAnalysis analysis;
    analysis.cancelled = outcome == AudioDecoder::Outcome::cancelled;
    analysis.problem = problem;
    return analysis;
}

} // namespace

TrackAnalysis analyzeTrack(int fd, const TempoRange& range, const std::atomic<bool>* cancel) {
    AudioDecoder decoder(fd, cancel);
    if (const auto outcome = decoder.open(); outcome != AudioDecoder::Outcome::finished)
        return notAnalysed(outcome, decoder.problem());
    // The listeners need the rate and channel count, which are known only after open succeeds.
    Listeners listeners(decoder.sampleRate(), decoder.channels());
    if (!listeners.ready())
        return notAnalysed(AudioDecoder::Outcome::failed, "out of memory");
    const auto outcome =
        decoder.decode([&listeners](const float* interleaved, size_t frames) { listeners.feed(interleaved, frames); });
    if (outcome != AudioDecoder::Outcome::finished)
        return notAnalysed(outcome, decoder.problem());

    TrackAnalysis analysis;
    analysis.ok = true;
    // For example, 13,230,000 frames at 44,100 Hz give 300 seconds.
    analysis.seconds = double(decoder.frames()) / decoder.sampleRate();
    listeners.finish(analysis, range);
    return analysis;
}

std::string gainText(double gainDb) {
    // No "-0.00 dB" for a gain that rounds to nothing.
    const double rounded = std::round(gainDb * 100) / 100;
    // -3.214 gives "-3.21 dB". -0.004 rounds to -0.00, which compares equal to zero and is written
    // "0.00 dB".
    return fixedText(rounded == 0 ? 0.0 : rounded, 2) + " dB";
}

std::string peakText(double peak) {
    // Six decimals, so 0.98852531 becomes "0.988525".
    return fixedText(peak, 6);
}

} // namespace zd
