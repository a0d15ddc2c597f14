#include "analysis/TempoEstimator.h"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zd {

namespace {

// The tracker's comb filters and tempo prior are laid out for one onset value
// every 512 samples at 44.1 kHz (11.6 ms); other rates keep that spacing.
constexpr double kHopSeconds = 512.0 / 44100.0;
constexpr double kFramesPerSecond = 1.0 / kHopSeconds;
// Under this many beats there is no tempo worth telling.
constexpr size_t kFewestBeats = 8;
// The tempo the tracker leans to when the onsets fit two alike (its default
// is 120). Dance music sits a little higher, and a lean to 125 halves fewer
// fast tracks (drum and bass at 170–175 read as 85) without doubling slow
// ones at 90 (read as 180), both of which stay wrong once folded.
constexpr double kLikeliestBpm = 125.0;
// The tracker's span of periods, in frames: 128 is its longest.
constexpr double kShortestPeriod = 16;
constexpr double kLongestPeriod = 128;
constexpr int kCombTeeth = 4;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct Line {
    double offset = 0;
    double slope = 0;
};

Line leastSquares(const std::vector<double>& x, const std::vector<double>& y, const std::vector<bool>& kept) {
    double n = 0, sx = 0, sy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (kept[i]) {
            n += 1;
            sx += x[i];
            sy += y[i];
        }
    }
    const double mx = sx / n, my = sy / n;
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (kept[i]) {
            sxy += (x[i] - mx) * (y[i] - my);
            sxx += (x[i] - mx) * (x[i] - mx);
        }
    }
    const double slope = sxx > 0 ? sxy / sxx : 0;
    return {my - slope * mx, slope};
}

// The beat period, in onset frames, of a beat list: each beat is given its
// count from the first (a gap of two periods is a missed beat, not a slower
// tempo), and a line through (count, position) is fitted again without the
// beats that stray from it (a tracker that loses the beat in a break, then
// finds it half a beat off). The slope over a whole track is far finer than
// one frame, which a median gap is not: at 175 BPM a frame is 1.7 % of a beat.
double fittedPeriod(const std::vector<double>& beats) {
    std::vector<double> gaps;
    for (size_t i = 1; i < beats.size(); ++i)
        gaps.push_back(beats[i] - beats[i - 1]);
    const double rough = median(gaps);
    if (rough <= 0)
        return 0;
    std::vector<double> counts{0};
    for (size_t i = 1; i < beats.size(); ++i)
        counts.push_back(counts.back() + std::max(1.0, std::round(gaps[i - 1] / rough)));
    std::vector<bool> kept(beats.size(), true);
    Line line = leastSquares(counts, beats, kept);
    for (double tolerance : {0.25, 0.12, 0.06}) {
        size_t keeping = 0;
        std::vector<bool> next(beats.size());
        for (size_t i = 0; i < beats.size(); ++i) {
            next[i] = std::abs(beats[i] - (line.offset + line.slope * counts[i])) <= tolerance * rough;
            keeping += next[i];
        }
        // Too few beats on the line means the counting went astray: keep the last fit.
        if (keeping < std::max(kFewestBeats, beats.size() / 2))
            break;
        kept = next;
        line = leastSquares(counts, beats, kept);
    }
    return line.slope;
}

// The onset function's autocorrelation up to a few seconds of lag, over the
// function less its running mean (what stands out as an onset).
class OnsetCorrelation {
public:
    OnsetCorrelation(const std::vector<double>& onsets, size_t longestLag) {
        constexpr size_t half = 8;
        std::vector<double> peaks(onsets.size());
        double sum = 0;
        size_t lo = 0, hi = 0;
        double total = 0;
        for (size_t i = 0; i < onsets.size(); ++i) {
            while (hi < onsets.size() && hi <= i + half)
                sum += onsets[hi++];
            while (lo + half < i)
                sum -= onsets[lo++];
            peaks[i] = std::max(0.0, onsets[i] - sum / static_cast<double>(hi - lo));
            peakMean_ += peaks[i];
            total += onsets[i];
        }
        peakMean_ /= static_cast<double>(std::max<size_t>(1, onsets.size()));
        peakShare_ = total > 0 ? peakMean_ * static_cast<double>(onsets.size()) / total : 0;
        values_.assign(std::min(longestLag + 1, peaks.size()), 0.0);
        for (size_t lag = 0; lag < values_.size(); ++lag) {
            double products = 0;
            for (size_t i = 0; i + lag < peaks.size(); ++i)
                products += peaks[i] * peaks[i + lag];
            values_[lag] = products / static_cast<double>(peaks.size() - lag);
        }
    }

    // The strongest correlation within a tolerance of the lag: onsets sit on
    // whole frames, and played music drifts a little.
    double near(double lag) const {
        const double tolerance = std::max(1.0, lag * 0.01);
        double best = 0;
        const long last = static_cast<long>(values_.size()) - 1;
        for (long l = std::max(0L, std::lround(std::ceil(lag - tolerance)));
             l <= std::min(last, std::lround(std::floor(lag + tolerance))); ++l)
            best = std::max(best, values_[static_cast<size_t>(l)]);
        return best;
    }

    // The correlation coefficient at the lag: about 0 for onsets at random, 1
    // for onsets that come back exactly.
    double coefficient(double lag) const {
        const double variance = values_.empty() ? 0 : values_[0] - peakMean_ * peakMean_;
        return variance > 0 ? (near(lag) - peakMean_ * peakMean_) / variance : 0;
    }

    // How much of the onset function stands out as onsets: a few percent for
    // a held tone or noise, a third or more for drums.
    double peakShare() const { return peakShare_; }

    // The lag in [from, to] where the function is most like itself.
    size_t strongest(size_t from, size_t to) const {
        size_t best = 0;
        for (size_t lag = from; lag <= to && lag < values_.size(); ++lag)
            if (best == 0 || values_[lag] > values_[best])
                best = lag;
        return best;
    }

private:
    double peakMean_ = 0;
    double peakShare_ = 0;
    std::vector<double> values_;
};

// The tracker weighs its periods, in frames, by this prior (a Rayleigh curve
// peaking at kLikeliestBpm); the check below weighs them alike.
double periodPrior(double period) {
    constexpr double peak = 60.0 * kFramesPerSecond / kLikeliestBpm;
    return period / (peak * peak) * std::exp(-period * period / (2 * peak * peak));
}

// Whether a bar (or two) holds a whole number of beats of this period: 2, 3,
// 4, 6, 8, 12 or 16.
bool fitsBar(double bar, double period) {
    const double beats = bar / period;
    const double whole = std::round(beats);
    if (std::abs(beats - whole) > 0.04 * beats)
        return false;
    for (double n : {2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0})
        if (whole == n)
            return true;
    return false;
}

// Whether the onsets beat at all: they must stand out of the function (not a
// held tone), and come back at the beat, the half bar or the bar (not noise, not
// a chord held for seconds). Either is far above the bar for any drums.
bool holdsBeat(const OnsetCorrelation& correlation, double period) {
    constexpr double leastPeakShare = 0.08;
    constexpr double leastCoefficient = 0.1;
    return correlation.peakShare() >= leastPeakShare &&
           std::max({correlation.coefficient(period), correlation.coefficient(2 * period),
                     correlation.coefficient(4 * period)}) >= leastCoefficient;
}

// The tracker's comb filters only try whole-frame periods, and a fast beat
// falls between two of them (175 BPM is 29.5 frames) while the dotted beat, at
// three halves of it, lands on a frame: it then and again takes the dotted
// beat for the beat. A dotted beat does not divide the bar, where the music
// repeats itself most: when the tracker's period does not, the periods a third
// or a quarter off it that do are weighed with the same comb and prior, at
// their exact lags.
double checkedPeriod(const OnsetCorrelation& correlation, double period) {
    // A span under three bars at any tempo, so that three bars of dotted
    // beats (eight of them) cannot pass for a bar.
    const double bar = static_cast<double>(correlation.strongest(static_cast<size_t>(1.25 * kFramesPerSecond),
                                                                 static_cast<size_t>(3.6 * kFramesPerSecond)));
    if (bar == 0 || fitsBar(bar, period))
        return period;
    double best = period;
    double bestScore = -1;
    for (double ratio : {2.0 / 3.0, 3.0 / 2.0, 3.0 / 4.0, 4.0 / 3.0}) {
        const double candidate = period * ratio;
        if (candidate < kShortestPeriod || candidate > kLongestPeriod || !fitsBar(bar, candidate))
            continue;
        double comb = 0;
        for (int tooth = 1; tooth <= kCombTeeth; ++tooth)
            comb += correlation.near(candidate * tooth);
        const double score = comb * periodPrior(candidate);
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

} // namespace

struct TempoEstimator::State {
    int step = 1;    // input samples averaged into one
    double rate = 0; // of the averaged samples
    size_t hop = 0;  // in averaged samples
    size_t frameLength = 0;
    DetectionFunction detection;
    double pending = 0; // the sum of the input samples not yet averaged
    int pendingCount = 0;
    std::vector<double> frame; // the averaged samples not yet taken in a full frame
    std::vector<double> onsets;

    State(int sampleRate, int averaging, size_t hopSize)
        : step(averaging), rate(static_cast<double>(sampleRate) / averaging), hop(hopSize), frameLength(2 * hopSize),
          detection(DFConfig{static_cast<unsigned int>(hopSize), static_cast<unsigned int>(2 * hopSize), DF_COMPLEXSD,
                             3.0, false, -1, -1}) {
        frame.reserve(frameLength);
    }

    static std::unique_ptr<State> make(int sampleRate) {
        if (sampleRate <= 0)
            return nullptr;
        // Onsets need no more than ~22 kHz; the detection function's cost
        // (an FFT and a phase per bin) halves with each halving of the rate.
        const int averaging = std::max(1, sampleRate / 22050);
        const auto hop = static_cast<size_t>(std::max(1L, std::lround(sampleRate / averaging * kHopSeconds)));
        return std::make_unique<State>(sampleRate, averaging, hop);
    }

    void take(double sample) {
        frame.push_back(sample);
        if (frame.size() == frameLength) {
            onsets.push_back(detection.processTimeDomain(frame.data()));
            frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(hop));
        }
    }
};

TempoEstimator::TempoEstimator(int sampleRate) : state_(State::make(sampleRate)) {}

TempoEstimator::~TempoEstimator() = default;

void TempoEstimator::feed(const float* mono, size_t frames) {
    if (!state_)
        return;
    State& s = *state_;
    // A plain average of neighbours is filter enough: what aliases down is
    // still the onset it was.
    for (size_t i = 0; i < frames; ++i) {
        s.pending += mono[i];
        if (++s.pendingCount == s.step) {
            s.take(s.pending / s.step);
            s.pending = 0;
            s.pendingCount = 0;
        }
    }
}

double TempoEstimator::bpm() {
    if (!state_ || state_->onsets.size() < 3)
        return 0;
    const State& s = *state_;
    // The first two values only hold the detection function settling.
    const std::vector<double> onsets(s.onsets.begin() + 2, s.onsets.end());
    if (*std::max_element(onsets.begin(), onsets.end()) <= 0)
        return 0;
    TempoTrackV2 tracker(static_cast<float>(s.rate), s.hop);
    std::vector<double> periods(onsets.size(), 0.0);
    std::vector<double> tempi;
    tracker.calculateBeatPeriod(onsets, periods, tempi, kLikeliestBpm, false);
    std::vector<double> beats;
    tracker.calculateBeats(onsets, periods, beats);
    if (beats.size() < kFewestBeats)
        return 0;
    const double fitted = fittedPeriod(beats);
    if (fitted <= 0)
        return 0;
    const OnsetCorrelation correlation(onsets, static_cast<size_t>(kCombTeeth * kLongestPeriod * 1.1));
    const double period = checkedPeriod(correlation, fitted);
    if (!holdsBeat(correlation, period))
        return 0;
    return 60.0 * s.rate / (period * static_cast<double>(s.hop));
}

} // namespace zd
