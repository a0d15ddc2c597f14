// Fingerprints of the same audio match however it was encoded again or
// delayed; different tracks of one tempo and one set of sounds do not.

#include "analysis/FingerprintMatch.h"

#include "analysis/TrackAnalysis.h"
#include "support/GeneratedAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>

namespace zd {
namespace {

namespace fs = std::filesystem;

Fingerprint randomPrint(size_t items, unsigned seed) {
    std::mt19937 random(seed);
    Fingerprint print(items);
    for (uint32_t& item : print)
        item = random();
    return print;
}

// A dance loop at 128 beats a minute: a kick on the beat, noise for a hat on
// the off-beat, and a melody of sixteenth notes stepping by `step` semitones
// from `root`. A track made with another step and root shares everything but
// the melody: the hardest pair to tell apart there is short of the same audio.
std::string danceTrack(int step, int root, int seconds) {
    return "aevalsrc='0.5*sin(2*PI*55*t)*exp(-25*mod(t,0.46875))"
           "+0.12*random(1)*exp(-60*mod(t+0.234375,0.46875))"
           "+0.3*sin(2*PI*" +
           std::to_string(root) + "*pow(2,mod(floor(t/0.1171875)*" + std::to_string(step) +
           ",12)/12)*t)':s=44100:d=" + std::to_string(seconds);
}

Fingerprint printOf(const fs::path& file) {
    const FileHandle input = test::openForReading(file);
    const TrackAnalysis analysis = analyzeTrack(input.get(), TempoRange{});
    EXPECT_TRUE(analysis.ok) << file << ": " << analysis.problem;
    return analysis.fingerprint;
}

TEST(FingerprintMatch, TheSameAudioMatchesAndDifferentTracksDoNot) {
    test::TempFolder temp;
    const fs::path original = temp.path() / "original.wav";
    if (!test::makeAudio(original, danceTrack(5, 220, 30), "-c:a pcm_s16le"))
        GTEST_SKIP() << "ffmpeg is not installed";
    struct Copy {
        const char* name;
        const char* encoding;
        const char* filters;
    };
    const Copy copies[] = {
        {"one.m4a", "-c:a aac -b:a 128k", ""},
        {"another name at a lower rate.mp4", "-c:a aac -b:a 64k", ""},
        {"a second of silence first.m4a", "-c:a aac -b:a 128k", "adelay=1s:all=1"},
        {"two and a half seconds of silence first.m4a", "-c:a aac -b:a 96k", "adelay=2.5s:all=1"},
    };
    std::vector<Fingerprint> same;
    for (const Copy& copy : copies) {
        const fs::path file = temp.path() / copy.name;
        ASSERT_TRUE(test::encodeAgain(original, file, copy.encoding, copy.filters)) << copy.name;
        same.push_back(printOf(file));
    }
    const fs::path otherFile = temp.path() / "other.m4a";
    ASSERT_TRUE(test::makeAudio(otherFile, danceTrack(7, 196, 30), "-c:a aac -b:a 128k"));
    const Fingerprint other = printOf(otherFile);

    for (size_t i = 0; i < same.size(); ++i) {
        for (size_t j = i + 1; j < same.size(); ++j)
            EXPECT_TRUE(sameAudio(same[i], same[j]))
                << copies[i].name << " / " << copies[j].name << ": " << fingerprintSimilarity(same[i], same[j]);
        EXPECT_FALSE(sameAudio(same[i], other)) << copies[i].name << ": " << fingerprintSimilarity(same[i], other);
    }
}

// The print of a copy that starts later: other items first, then the print.
Fingerprint startingLater(const Fingerprint& print, size_t items) {
    Fingerprint later = randomPrint(items, unsigned(items));
    later.insert(later.end(), print.begin(), print.end());
    return later;
}

TEST(FingerprintMatch, ACopyIsFoundAtItsShiftWithinAboutTenSeconds) {
    const Fingerprint print = randomPrint(1000, 1);
    struct Case {
        const char* name;
        Fingerprint copy;
        bool same;
    };
    const Case cases[] = {
        {"the same", print, true},
        {"starting 60 items (7 s) later", startingLater(print, 60), true},
        {"starting 60 items earlier", Fingerprint(print.begin() + 60, print.end()), true},
        {"starting 200 items (25 s) later", startingLater(print, 200), false},
        {"unrelated", randomPrint(1000, 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameAudio(print, c.copy), c.same) << fingerprintSimilarity(print, c.copy);
        EXPECT_EQ(sameAudio(c.copy, print), c.same);
        if (c.same) {
            EXPECT_EQ(fingerprintSimilarity(print, c.copy), 1.0);
        }
    }
    EXPECT_NEAR(fingerprintSimilarity(print, randomPrint(1000, 5)), 0.5, 0.05);
}

TEST(FingerprintMatch, PrintsTooShortToTellAreNotCompared) {
    const Fingerprint print = randomPrint(1000, 1);
    const Fingerprint start(print.begin(), print.begin() + 20);
    EXPECT_EQ(fingerprintSimilarity(print, start), 0.0);
    EXPECT_EQ(fingerprintSimilarity({}, {}), 0.0);
    EXPECT_FALSE(sameAudio(start, start));
}

TEST(FingerprintMatch, BytesAreLittleEndianFourToAValue) {
    const Fingerprint print{0x04030201u, 0xfffefdfcu};
    EXPECT_EQ(fingerprintBytes(print), std::string("\x01\x02\x03\x04\xfc\xfd\xfe\xff", 8));
    EXPECT_EQ(fingerprintFromBytes(fingerprintBytes(print)), print);
    // A torn last value is left out rather than made up.
    EXPECT_EQ(fingerprintFromBytes(std::string("\x01\x02\x03\x04\x05", 5)), Fingerprint{0x04030201u});
}

} // namespace
} // namespace zd
