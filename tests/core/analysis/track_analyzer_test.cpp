// Listening to complete files where they lie in a save folder, with the
// folder's catalogue: what is found, the tags written where DJ software reads
// them (read back by ffprobe), a duplicate told by its audio whatever its
// name, nothing analysed twice, and a stop that leaves every file as it was.

#include "analysis/TrackAnalysis.h"
#include "catalogue/Catalogue.h"
#include "core/analysis/TrackAnalyzer.h"
#include "core/library/LibraryCatalogue.h"

#include "support/GeneratedAudio.h"
#include "support/MediaProbe.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace zd {
namespace {

namespace fs = std::filesystem;

class TrackAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&analyzer, &TrackAnalyzer::heard,
                         [this](const HeardTrack& track) { heard[track.file] = track; });
    }
    void analyse(const std::string& file, bool tags = true, TempoRange range = {}) {
        AnalysisJob job;
        job.rowId = ++rows;
        job.folder = folder.path();
        job.file = file;
        job.writeTags = tags;
        job.tempoRange = range;
        analyzer.analyse(job);
    }
    bool settled() {
        return QTest::qWaitFor([this] { return analyzer.inFlight() == 0; }, 180000);
    }
    std::optional<TrackListening> kept(const std::string& file) {
        std::optional<TrackListening> listening;
        catalogue.call(folder.path().string(), [&](Catalogue& opened) { listening = opened.listeningOf(file); });
        return listening;
    }

    test::TempFolder folder;
    LibraryCatalogue catalogue;
    TrackAnalyzer analyzer{catalogue};
    std::map<std::string, HeardTrack> heard;
    int64_t rows = 0;
};

TEST_F(TrackAnalyzerTest, WhatIsFoundGoesIntoTheTagsAndTheCatalogueAndADuplicateIsToldByItsAudio) {
    ASSERT_TRUE(test::makeAudio(folder.path() / "节拍.mp4", test::danceLoopSource, "-c:a aac -b:a 160k"));
    ASSERT_TRUE(test::makeAudio(folder.path() / "和弦.mp4", test::aMinorChordsSource, "-c:a aac -b:a 160k"));
    // The loop again, encoded anew, under another name (another category's post of it).
    ASSERT_TRUE(test::encodeAgain(folder.path() / "节拍.mp4", folder.path() / "另一个名字.mp4", "-c:a aac -b:a 96k"));
    for (const char* file : {"节拍.mp4", "和弦.mp4", "另一个名字.mp4"})
        analyse(file);
    ASSERT_TRUE(settled());

    const HeardTrack loop = heard["节拍.mp4"]; // a copy: the map is emptied below
    ASSERT_TRUE(loop.heard) << loop.problem;
    EXPECT_NEAR(loop.bpm, 128.0, 1.28);
    const HeardTrack chords = heard["和弦.mp4"];
    ASSERT_TRUE(chords.heard) << chords.problem;
    EXPECT_EQ(keyText(chords.key, KeyNotation::standard), "Am");
    EXPECT_EQ(keyText(chords.key, KeyNotation::camelot), "8A");
    EXPECT_EQ(chords.tagNote, "");

    // The second copy heard names the first; the first (heard before it) none, nor the chords.
    EXPECT_EQ(heard["另一个名字.mp4"].duplicateOf, "节拍.mp4");
    EXPECT_EQ(loop.duplicateOf, "");
    EXPECT_EQ(chords.duplicateOf, "");

    const std::optional<test::ProbedMedia> probed = test::probeMedia(folder.path() / "和弦.mp4");
    ASSERT_TRUE(probed && probed->hasAudio);
    EXPECT_EQ(probed->tags.count("initialkey") ? probed->tags.at("initialkey") : "", "Am");
    const std::string gain =
        probed->tags.count("replaygain_track_gain") ? probed->tags.at("replaygain_track_gain") : "";
    EXPECT_EQ(gain, gainText(chords.gainDb));
    EXPECT_NE(gain.find(" dB"), std::string::npos);
    const std::optional<test::ProbedMedia> loopTags = test::probeMedia(folder.path() / "节拍.mp4");
    ASSERT_TRUE(loopTags);
    EXPECT_NEAR(std::stod(loopTags->tags.count("BPM") ? loopTags->tags.at("BPM") : "0"), loop.bpm, 0.051);

    const std::optional<TrackListening> listening = kept("和弦.mp4");
    ASSERT_TRUE(listening);
    EXPECT_EQ(listening->key, "Am");
    EXPECT_FALSE(listening->fingerprint.empty());

    // Asked again (the same command run again): the catalogue answers, the files stay as they are.
    const std::string before = test::readWholeFile(folder.path() / "和弦.mp4");
    heard.clear();
    analyse("和弦.mp4");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(heard["和弦.mp4"].earlier);
    EXPECT_EQ(keyText(heard["和弦.mp4"].key, KeyNotation::standard), "Am");
    EXPECT_EQ(test::readWholeFile(folder.path() / "和弦.mp4"), before);

    // The catalogue's answer keeps the duplicate, and is folded into the range asked for now.
    analyse("另一个名字.mp4", true, TempoRange{150, 300});
    ASSERT_TRUE(settled());
    EXPECT_EQ(heard["另一个名字.mp4"].duplicateOf, "节拍.mp4");
    EXPECT_NEAR(heard["另一个名字.mp4"].bpm, 2 * loop.bpm, 0.11);
}

TEST_F(TrackAnalyzerTest, ATrackHeardWithoutTagsIsTaggedFromTheCatalogueWhenTagsAreAskedFor) {
    ASSERT_TRUE(test::makeAudio(folder.path() / "和弦.mp4", test::aMinorChordsSource, "-c:a aac -b:a 160k"));
    analyse("和弦.mp4", false);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(heard["和弦.mp4"].heard);
    EXPECT_EQ(test::probeMedia(folder.path() / "和弦.mp4")->tags.count("initialkey"), 0u);

    analyse("和弦.mp4", true);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(heard["和弦.mp4"].earlier);
    const std::optional<test::ProbedMedia> probed = test::probeMedia(folder.path() / "和弦.mp4");
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->tags.count("initialkey") ? probed->tags.at("initialkey") : "", "Am");
    EXPECT_EQ(probed->tags.count("replaygain_track_gain") ? probed->tags.at("replaygain_track_gain") : "",
              gainText(heard["和弦.mp4"].gainDb));
}

TEST_F(TrackAnalyzerTest, AFileThatIsNoAudioIsNotedOnceAndLeftByteForByte) {
    const std::string bytes = "<html>no media here</html>" + std::string(5000, 'x');
    std::ofstream(folder.path() / "网页.mp4", std::ios::binary) << bytes;
    analyse("网页.mp4");
    ASSERT_TRUE(settled());
    EXPECT_FALSE(heard["网页.mp4"].heard);
    EXPECT_FALSE(heard["网页.mp4"].problem.empty());
    EXPECT_EQ(test::readWholeFile(folder.path() / "网页.mp4"), bytes);
    // Kept as heard, with its problem: a later run does not try again.
    heard.clear();
    analyse("网页.mp4");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(heard["网页.mp4"].earlier);
}

TEST_F(TrackAnalyzerTest, AStopGivesUpTheAnalysisAndLeavesTheFileWholeAndUntagged) {
    ASSERT_TRUE(test::makeAudio(folder.path() / "长曲.mp4", "sine=frequency=440:sample_rate=44100:duration=900",
                                "-ac 1 -c:a aac -b:a 48k"));
    const std::string before = test::readWholeFile(folder.path() / "长曲.mp4");
    analyse("长曲.mp4");
    analyse("长曲.mp4"); // one waiting behind it
    QTest::qWait(300);
    analyzer.stop();
    EXPECT_EQ(analyzer.inFlight(), 0);
    EXPECT_TRUE(heard["长曲.mp4"].cancelled);
    EXPECT_EQ(test::readWholeFile(folder.path() / "长曲.mp4"), before);
    EXPECT_EQ(test::entriesBesideCatalogue(folder.path()), std::vector<fs::path>{folder.path() / "长曲.mp4"});
    EXPECT_FALSE(kept("长曲.mp4")) << "a later run listens to it";
}

} // namespace
} // namespace zd
