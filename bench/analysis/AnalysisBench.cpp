// What the analysis finds in each file and what it costs: one line per file
// with the tempo (folded into the range), the key, the ReplayGain gain and
// peak, the audio's length and the CPU seconds spent on it.
//
// usage: bench_analysis [--range 70-180] FILE...
//        bench_analysis --pcm RATE [--range 70-180] < mono 32-bit float samples
// The second form runs only the tempo and key estimators, on audio decoded by
// someone else (ffmpeg), which tells them apart from the decoder.

#include "analysis/KeyEstimator.h"
#include "analysis/TempoEstimator.h"
#include "analysis/TrackAnalysis.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int analysePcm(int rate, const zd::TempoRange& range) {
    zd::TempoEstimator tempo(rate);
    zd::KeyEstimator key(rate);
    std::vector<float> block(4096);
    size_t frames = 0;
    size_t got = 0;
    double tempoCpu = 0;
    double keyCpu = 0;
    while ((got = std::fread(block.data(), sizeof(float), block.size(), stdin)) > 0) {
        const double a = cpuSeconds();
        tempo.feed(block.data(), got);
        const double b = cpuSeconds();
        key.feed(block.data(), got);
        tempoCpu += b - a;
        keyCpu += cpuSeconds() - b;
        frames += got;
    }
    const double a = cpuSeconds();
    const double bpm = tempo.bpm();
    const double b = cpuSeconds();
    const zd::MusicalKey found = key.key();
    tempoCpu += b - a;
    keyCpu += cpuSeconds() - b;
    std::printf("seconds=%.2f raw_bpm=%.3f bpm=%.1f key=%s tempo_cpu=%.3f key_cpu=%.3f\n",
                static_cast<double>(frames) / rate, bpm, zd::foldTempo(bpm, range),
                found.found() ? zd::keyText(found, zd::KeyNotation::standard).c_str() : "-", tempoCpu, keyCpu);
    return 0;
}

int analyseFile(const char* path, const zd::TempoRange& range) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("%s ok=0 problem=cannot-open\n", path);
        return 1;
    }
    const double start = cpuSeconds();
    const zd::TrackAnalysis analysis = zd::analyzeTrack(fd, range);
    const double spent = cpuSeconds() - start;
    close(fd);
    if (!analysis.ok) {
        std::printf("%s ok=0 problem=\"%s\"\n", path, analysis.problem.c_str());
        return 1;
    }
    std::printf("%s ok=1 seconds=%.2f bpm=%.1f key=%s gain=%.2f peak=%.6f cpu=%.3f\n", path, analysis.seconds,
                analysis.bpm, analysis.key.found() ? zd::keyText(analysis.key, zd::KeyNotation::standard).c_str() : "-",
                analysis.gainDb, analysis.peak, spent);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    zd::TempoRange range;
    int pcmRate = 0;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--range" && i + 1 < argc) {
            const auto parsed = zd::parseTempoRange(argv[++i]);
            if (!parsed) {
                std::fprintf(stderr, "not a tempo range: %s\n", argv[i]);
                return 2;
            }
            range = *parsed;
        } else if (arg == "--pcm" && i + 1 < argc) {
            pcmRate = std::atoi(argv[++i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (pcmRate > 0)
        return analysePcm(pcmRate, range);
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--range LOW-HIGH] FILE... | --pcm RATE [--range LOW-HIGH] < f32le\n", argv[0]);
        return 2;
    }
    int failures = 0;
    for (const char* file : files)
        failures += analyseFile(file, range);
    return failures > 0 ? 1 : 0;
}
