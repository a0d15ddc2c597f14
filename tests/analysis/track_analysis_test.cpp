// A track's loudness against FFmpeg's own EBU R128 meter on the same file,
// and files that are not whole audio refused in words, never a crash.

#include "analysis/TrackAnalysis.h"

#include "support/GeneratedAudio.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace zd {
namespace {

namespace fs = std::filesystem;

struct MeasuredLoudness {
    double integratedLufs = 0;
    double truePeakDbfs = 0;
};

// The summary FFmpeg's ebur128 filter prints at the end ("I: -14.0 LUFS",
// then under "True peak:" "Peak: -0.7 dBFS").
std::optional<MeasuredLoudness> ffmpegLoudness(const fs::path& file) {
    const std::optional<std::string> output =
        test::ffmpegOutput("-i " + test::shellQuoted(file.string()) + " -af ebur128=peak=true -f null -");
    if (!output)
        return std::nullopt;
    const size_t summary = output->rfind("Summary:");
    if (summary == std::string::npos)
        return std::nullopt;
    std::istringstream lines(output->substr(summary));
    MeasuredLoudness measured;
    bool haveLoudness = false;
    bool inTruePeak = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string label;
        words >> label;
        if (label == "I:")
            haveLoudness = static_cast<bool>(words >> measured.integratedLufs);
        else if (label == "True")
            inTruePeak = true;
        else if (label == "Peak:" && inTruePeak && haveLoudness && words >> measured.truePeakDbfs)
            return measured;
    }
    return std::nullopt;
}

TrackAnalysis analyzeFile(const fs::path& file, const std::atomic<bool>* cancel = nullptr) {
    const FileHandle input = test::openForReading(file);
    EXPECT_GE(input.get(), 0) << file;
    return analyzeTrack(input.get(), TempoRange{}, cancel);
}

TEST(TrackAnalysis, ReplayGainAgreesWithFfmpegsOwnMeter) {
    struct Case {
        const char* name;
        const char* source;
        const char* encoding;
        const char* fileName;
    };
    const Case cases[] = {
        {"a tone in stereo AAC", "sine=frequency=997:sample_rate=48000:duration=8", "-ac 2 -c:a aac -b:a 192k",
         "tone.m4a"},
        {"loud pink noise", "anoisesrc=color=pink:amplitude=0.9:sample_rate=44100:duration=8:seed=3",
         "-c:a aac -b:a 128k", "noise.mp4"},
        {"a quiet rhythm",
         "aevalsrc='0.2*sin(2*PI*55*t)*exp(-25*mod(t,0.46875))+0.05*random(1)*exp(-60*mod(t,0.234375))':"
         "s=44100:d=8",
         "-c:a aac -b:a 96k", "rhythm.m4a"},
    };
    test::TempFolder temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = temp.path() / c.fileName;
        if (!test::makeAudio(file, c.source, c.encoding))
            GTEST_SKIP() << "ffmpeg is not installed or cannot make AAC";
        const std::optional<MeasuredLoudness> expected = ffmpegLoudness(file);
        ASSERT_TRUE(expected) << "no summary from ffmpeg's ebur128 filter";

        const TrackAnalysis analysis = analyzeFile(file);
        ASSERT_TRUE(analysis.ok) << analysis.problem;
        EXPECT_NEAR(analysis.seconds, 8.0, 0.1);
        EXPECT_NEAR(analysis.gainDb, -18.0 - expected->integratedLufs, 0.1);
        EXPECT_NEAR(20 * std::log10(analysis.peak), expected->truePeakDbfs, 0.1);
    }
}

TEST(TrackAnalysis, SilenceHasNoGainAndNoPeak) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "silence.m4a";
    if (!test::makeAudio(file, "anullsrc=channel_layout=stereo:sample_rate=44100", "-t 5 -c:a aac"))
        GTEST_SKIP() << "ffmpeg is not installed or cannot make AAC";
    const TrackAnalysis analysis = analyzeFile(file);
    ASSERT_TRUE(analysis.ok) << analysis.problem;
    EXPECT_EQ(analysis.gainDb, 0.0);
    EXPECT_EQ(analysis.peak, 0.0);
}

// A longer track is fingerprinted over its first two minutes only: about
// 969 items of 0.124 s, less the width of chromaprint's filters.
TEST(TrackAnalysis, TheFingerprintCoversTheFirstTwoMinutes) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "long.flac";
    if (!test::makeAudio(file, "anoisesrc=color=brown:sample_rate=22050:duration=150:seed=5", "-c:a flac"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const TrackAnalysis analysis = analyzeFile(file);
    ASSERT_TRUE(analysis.ok) << analysis.problem;
    EXPECT_NEAR(analysis.seconds, 150.0, 0.1);
    EXPECT_GT(analysis.fingerprint.size(), 900u);
    EXPECT_LE(analysis.fingerprint.size(), 969u);
}

std::string withBytesAt(std::string bytes, size_t at, const std::string& replacement) {
    if (at == std::string::npos || at + replacement.size() > bytes.size())
        return {};
    bytes.replace(at, replacement.size(), replacement);
    return bytes;
}

// Every box of the M4A's audio data overwritten with a pattern.
std::string withGarbledAudio(std::string m4a) {
    const size_t data = m4a.find("mdat");
    if (data == std::string::npos)
        return {};
    for (size_t i = data + 200; i + 100 < m4a.size(); i += 7)
        m4a[i] = char((i * 131) & 0xff);
    return m4a;
}

TEST(TrackAnalysis, WhatIsNotWholeAudioIsRefusedInWords) {
    test::TempFolder temp;
    const fs::path indexFirst = temp.path() / "first.m4a";
    const fs::path indexLast = temp.path() / "last.m4a";
    const fs::path picture = temp.path() / "picture.png";
    const fs::path video = temp.path() / "video.mp4";
    if (!test::makeAudio(indexFirst, "sine=frequency=440:duration=10", "-c:a aac -movflags +faststart") ||
        !test::makeAudio(indexLast, "sine=frequency=440:duration=10", "-c:a aac") ||
        !test::makeAudio(picture, "testsrc=size=64x64", "-frames:v 1") ||
        !test::makeAudio(video, "testsrc=size=64x64:duration=1", "-c:v mpeg4"))
        GTEST_SKIP() << "ffmpeg is not installed or cannot make AAC";
    const std::string m4a = test::readWholeFile(indexFirst);
    const std::string moovLast = test::readWholeFile(indexLast);
    const size_t data = m4a.find("mdat");
    ASSERT_NE(data, std::string::npos);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"an empty file", ""},
        {"zero bytes", std::string(65536, '\0')},
        {"random bytes", test::mediaBytes(200000, 7)},
        {"a web page", "<!DOCTYPE html><html><body>404 not found</body></html>"},
        {"a picture", test::readWholeFile(picture)},
        {"a video without sound", test::readWholeFile(video)},
        {"an M4A cut in half, its index first", m4a.substr(0, m4a.size() / 2)},
        {"an M4A cut in half, its index last", moovLast.substr(0, moovLast.size() / 2)},
        {"an M4A cut just after its index", m4a.substr(0, data + 100)},
        {"an M4A whose audio is overwritten with garbage", withGarbledAudio(m4a)},
        {"an M4A with a box of garbage claiming four gigabytes before its audio",
         m4a.substr(0, data - 4) + std::string("\xff\xff\xff\xf0junk", 8) + test::mediaBytes(64, 3) +
             m4a.substr(data - 4)},
        {"an M4A whose chunk offsets say there are four billion",
         withBytesAt(m4a, m4a.find("stco") + 8, std::string("\xff\xff\xff\xff", 4))},
        {"an M4A whose sample sizes say there are four billion",
         withBytesAt(m4a, m4a.find("stsz") + 12, std::string("\xff\xff\xff\xff", 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = temp.path() / "hostile.m4a";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const TrackAnalysis analysis = analyzeFile(file);
        EXPECT_FALSE(analysis.ok);
        EXPECT_FALSE(analysis.cancelled);
        EXPECT_FALSE(analysis.problem.empty());
    }
}

TEST(TrackAnalysis, ACancelledAnalysisSaysSo) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "t.m4a";
    if (!test::makeAudio(file, "sine=frequency=440:duration=5", "-c:a aac"))
        GTEST_SKIP() << "ffmpeg is not installed or cannot make AAC";
    const std::atomic<bool> cancel{true};
    const TrackAnalysis analysis = analyzeFile(file, &cancel);
    EXPECT_FALSE(analysis.ok);
    EXPECT_TRUE(analysis.cancelled);
    EXPECT_FALSE(analysis.problem.empty());
}

TEST(TrackAnalysis, GainAndPeakAreWrittenAsReplayGainTagsWriteThem) {
    struct Case {
        double gain;
        const char* gainText;
        double peak;
        const char* peakText;
    };
    const Case cases[] = {
        {-3.2149, "-3.21 dB", 0.988525, "0.988525"},
        {1.5, "1.50 dB", 1.30016398, "1.300164"},
        {-0.004, "0.00 dB", 0.0, "0.000000"},
        {12.0, "12.00 dB", 0.0000004, "0.000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gainText(c.gain), c.gainText);
        EXPECT_EQ(peakText(c.peak), c.peakText);
    }
}

} // namespace
} // namespace zd
