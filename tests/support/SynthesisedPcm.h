#pragma once
// Mono 32-bit float samples made at test time by the ffmpeg and sox commands,
// read straight from their output: drum loops of a known tempo and chord
// progressions in a known key, for the estimators alone (no decoder between).

#include "support/MediaProbe.h"

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zd::test {

// Everything the command writes on its standard output, as samples; nothing
// when it failed (or is not installed).
inline std::optional<std::vector<float>> pcmFrom(const std::string& command) {
    const std::optional<std::string> bytes = commandOutput(command + " 2>/dev/null");
    if (!bytes || bytes->size() < sizeof(float))
        return std::nullopt;
    std::vector<float> samples(bytes->size() / sizeof(float));
    std::memcpy(samples.data(), bytes->data(), samples.size() * sizeof(float));
    return samples;
}

enum class DrumPattern {
    fourToTheFloor, // kick on every beat
    twoStep,        // kick on 1 and the "and" of 3, as drum and bass plays it
};

// A kick (a falling sine with a click), a snare on 2 and 4 and hats on the
// eighths, written out exactly from the tempo by ffmpeg's expression source.
inline std::optional<std::vector<float>> drumLoop(double bpm, DrumPattern pattern, int rate, double seconds) {
    const double beat = 60.0 / bpm;
    const double bar = 4 * beat;
    std::ostringstream kick, snare, hat;
    kick.precision(10);
    snare.precision(10);
    hat.precision(10);
    auto hits = [bar](std::ostringstream& voice, const std::vector<double>& offsets, const std::string& hit) {
        for (size_t i = 0; i < offsets.size(); ++i) {
            const std::string x = "mod(t-" + std::to_string(offsets[i]) + "\\," + std::to_string(bar) + ")";
            std::string sound = hit;
            for (size_t at; (at = sound.find('X')) != std::string::npos;)
                sound.replace(at, 1, x);
            voice << (i ? "+" : "") << sound;
        }
    };
    const std::vector<double> kicks = pattern == DrumPattern::fourToTheFloor
                                          ? std::vector<double>{0, beat, 2 * beat, 3 * beat}
                                          : std::vector<double>{0, 2.5 * beat};
    std::vector<double> eighths;
    for (int i = 0; i < 8; ++i)
        eighths.push_back(i * beat / 2);
    hits(kick, kicks,
         "if(lt(X\\,0.3)\\,sin(2*PI*(48*X+3.2*(1-exp(-30*X))))*exp(-10*X)+0.6*(2*random(2)-1)*exp(-300*X)\\,0)");
    hits(snare, {beat, 3 * beat}, "if(lt(X\\,0.18)\\,(0.7*(2*random(0)-1)+0.5*sin(2*PI*185*X))*exp(-30*X)\\,0)");
    hits(hat, eighths, "if(lt(X\\,0.06)\\,(2*random(1)-1)*exp(-70*X)\\,0)");
    const std::string source = ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds);
    return pcmFrom("ffmpeg -nostdin -v error -f lavfi -i 'aevalsrc=" + kick.str() + source +
                   "' -f lavfi -i 'aevalsrc=" + snare.str() + source + "' -f lavfi -i 'aevalsrc=" + hat.str() + source +
                   "' -filter_complex '[2]highpass=f=6000,volume=0.3[h];[0]volume=0.9[k];[1]volume=0.5[s];"
                   "[k][s][h]amix=inputs=3:normalize=0,volume=0.8' -f f32le -ac 1 -");
}

// I–IV–V–I in major, i–iv–V–i in minor (V major, as played), two seconds a
// chord with its root two octaves down, made by sox, played over and over.
inline std::optional<std::vector<float>> chordProgression(int tonic, bool minor, int rate, int rounds) {
    const int root = 57 + (tonic + 3) % 12; // A3 … G#4
    const int third = minor ? 3 : 4;
    const int sixth = minor ? 8 : 9;
    const std::vector<std::vector<int>> chords = {
        {0, third, 7, -24}, {0, 5, sixth, -19}, {-1, 2, 7, -17}, {0, third, 7, -24}};
    std::vector<float> samples;
    for (int round = 0; round < rounds; ++round) {
        for (const std::vector<int>& chord : chords) {
            std::ostringstream command;
            command << "sox -r " << rate << " -c " << chord.size() << " -n -c 1 -t f32 - synth 2";
            for (int note : chord)
                command << " sawtooth %" << (root + note - 69);
            command << " lowpass 2500 fade 0.01 2 0.1";
            const std::optional<std::vector<float>> sound = pcmFrom(command.str());
            if (!sound)
                return std::nullopt;
            samples.insert(samples.end(), sound->begin(), sound->end());
        }
    }
    return samples;
}

} // namespace zd::test
