// Tracks made with a known tempo, key and loudness, served by the fake site
// and downloaded by the built program with --analyze, judged from outside:
// the tags read back by ffprobe, the same track posted in two categories
// under two names told as a duplicate, the playlist's lines, the same command
// again analysing nothing twice, a folder filled before brought up to date,
// and Ctrl-C during an analysis leaving the file whole and untagged.

#include "text/Codec.h"

#include "cli/Program.h"
#include "support/FakeSite.h"
#include "support/GeneratedAudio.h"
#include "support/MediaProbe.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace zd {
namespace {

namespace fs = std::filesystem;

// One site for the whole program: category 1 posts the loop (节拍) and the
// chords (和弦); category 2 posts the loop again, encoded anew, as 另一个名字.
class AnalysisRunsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        material = new test::TempFolder;
        ASSERT_TRUE(test::makeAudio(material->path() / "loop.m4a", test::danceLoopSource, "-c:a aac -b:a 160k"));
        ASSERT_TRUE(test::makeAudio(material->path() / "chords.m4a", test::aMinorChordsSource, "-c:a aac -b:a 160k"));
        ASSERT_TRUE(
            test::encodeAgain(material->path() / "loop.m4a", material->path() / "copy.m4a", "-c:a aac -b:a 96k"));
        site = new test::FakeSite;
        for (const auto& [id, file] : std::map<int, std::string>{{1, "loop"}, {2, "chords"}, {3, "copy"}}) {
            const std::string path = "/media/" + std::to_string(id) + ".mp4";
            test::addMedia(*site, path, media(file));
            test::addTrackPage(*site, std::to_string(id), site->address(path), 100);
        }
        site->addCategoryPage("/sort/c1/1.html", {{"1", utf8ToCp936("节拍")}, {"2", utf8ToCp936("和弦")}});
        site->addCategoryPage("/sort/c2/1.html", {{"3", utf8ToCp936("另一个名字")}});
    }
    static void TearDownTestSuite() {
        delete site;
        delete material;
    }
    static std::string media(const std::string& name) {
        return test::readWholeFile(material->path() / (name + ".m4a"));
    }
    QStringList batch(QStringList options) const {
        return options << QStringLiteral("--json") << QStringLiteral("--analyze") << QStringLiteral("--fast")
                       << QStringLiteral("-o") << qs(folder.folderText()) << qs(site->address("/sort/c1/1.html"))
                       << qs(site->address("/sort/c2/1.html"));
    }
    // The analysed events by file name.
    static std::map<std::string, QJsonObject> analysed(const Program& program) {
        std::map<std::string, QJsonObject> byFile;
        for (const QJsonObject& event : program.eventsOf("analysed"))
            byFile[fs::path(str(event, "file")).filename().string()] = event;
        return byFile;
    }
    static std::string tag(const fs::path& file, const std::string& name) {
        const std::optional<test::ProbedMedia> probed = test::probeMedia(file);
        return probed && probed->tags.count(name) ? probed->tags.at(name) : std::string();
    }

    static inline test::TempFolder* material = nullptr;
    static inline test::FakeSite* site = nullptr;
    test::TempFolder folder;
};

TEST_F(AnalysisRunsTest, TempoKeyAndLoudnessGoWhereDjSoftwareReadsThemAndTheRepostIsADuplicate) {
    const fs::path playlist = folder.path() / "新曲目.m3u";
    const QStringList options = batch({QStringLiteral("--tags"), QStringLiteral("--playlist"), qs(playlist.string())});
    Program first(options);
    ASSERT_EQ(first.finish(), 0) << first.errors().toStdString();
    std::map<std::string, QJsonObject> heard = analysed(first);
    ASSERT_EQ(heard.size(), 3u) << first.output().toStdString();

    const double bpm = heard["节拍.mp4"].value(QStringLiteral("bpm")).toDouble();
    EXPECT_NEAR(bpm, 128.0, 1.28);
    EXPECT_EQ(str(heard["和弦.mp4"], "key"), "Am");
    // Read back by another reader: the decimal tempo, the key, ReplayGain in lower case.
    EXPECT_NEAR(std::stod("0" + tag(folder.path() / "节拍.mp4", "BPM")), bpm, 0.051);
    EXPECT_EQ(tag(folder.path() / "和弦.mp4", "initialkey"), "Am");
    const std::string gain = tag(folder.path() / "和弦.mp4", "replaygain_track_gain");
    ASSERT_NE(gain.find(" dB"), std::string::npos) << gain;
    EXPECT_NEAR(std::stod(gain), heard["和弦.mp4"].value(QStringLiteral("gainDb")).toDouble(), 0.006);
    EXPECT_FALSE(tag(folder.path() / "和弦.mp4", "replaygain_track_peak").empty());

    // The repost names the loop's file, and says so in a note; the others are no duplicates.
    EXPECT_EQ(str(heard["另一个名字.mp4"], "duplicateOf"), "节拍.mp4");
    EXPECT_FALSE(heard["节拍.mp4"].contains(QStringLiteral("duplicateOf")));
    EXPECT_FALSE(heard["和弦.mp4"].contains(QStringLiteral("duplicateOf")));
    bool noted = false;
    for (const QJsonObject& note : first.eventsOf("note"))
        noted = noted || str(note, "kind") == "duplicate";
    EXPECT_TRUE(noted) << first.output().toStdString();

    // The playlist gives each track's length, tempo and key.
    const std::string lines = test::readWholeFile(playlist);
    EXPECT_NE(lines.find("#EXTINF:40,节拍 (128.0 BPM"), std::string::npos) << lines;
    EXPECT_NE(lines.find("#EXTINF:40,和弦 (Am)\n"), std::string::npos) << lines;

    // The same command again: nothing is downloaded or analysed anew, no file changes.
    std::map<std::string, std::string> before;
    for (const char* file : {"节拍.mp4", "和弦.mp4", "另一个名字.mp4"})
        before[file] = test::readWholeFile(folder.path() / file);
    Program again(options);
    ASSERT_EQ(again.finish(), 0) << again.errors().toStdString();
    heard = analysed(again);
    ASSERT_EQ(heard.size(), 3u) << again.output().toStdString();
    for (const auto& [file, bytes] : before) {
        EXPECT_TRUE(heard[file].value(QStringLiteral("earlier")).toBool()) << file;
        EXPECT_EQ(test::readWholeFile(folder.path() / file), bytes) << file;
    }
    EXPECT_EQ(str(heard["和弦.mp4"], "key"), "Am");
}

TEST_F(AnalysisRunsTest, SkipDuplicatesLeavesTheRepostOutOfThePlaylist) {
    const fs::path playlist = folder.path() / "新曲目.m3u";
    Program run(batch({QStringLiteral("--skip-duplicates"), QStringLiteral("--playlist"), qs(playlist.string())}));
    ASSERT_EQ(run.finish(), 0) << run.errors().toStdString();
    const std::string lines = test::readWholeFile(playlist);
    EXPECT_NE(lines.find("节拍.mp4"), std::string::npos) << lines;
    EXPECT_NE(lines.find("和弦.mp4"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("另一个名字"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(folder.path() / "另一个名字.mp4")) << "nothing is deleted";
    // Without tags the files are the media as served.
    EXPECT_EQ(test::readWholeFile(folder.path() / "和弦.mp4"), media("chords"));
}

TEST_F(AnalysisRunsTest, AFolderFilledBeforeIsBroughtUpToDateOnce) {
    site->clearRequests();
    Program plain({QStringLiteral("--json"), QStringLiteral("--fast"), QStringLiteral("-o"), qs(folder.folderText()),
                   qs(site->address("/sort/c1/1.html"))});
    ASSERT_EQ(plain.finish(), 0) << plain.errors().toStdString();
    EXPECT_TRUE(tag(folder.path() / "和弦.mp4", "initialkey").empty());

    Program bringUp({QStringLiteral("--json"), QStringLiteral("--analyze-folder"), qs(folder.folderText())});
    ASSERT_EQ(bringUp.finish(), 0) << bringUp.errors().toStdString();
    EXPECT_EQ(analysed(bringUp).size(), 2u) << bringUp.output().toStdString();
    EXPECT_EQ(tag(folder.path() / "和弦.mp4", "initialkey"), "Am");
    EXPECT_FALSE(tag(folder.path() / "节拍.mp4", "BPM").empty());

    // A file copied in since is taken up too; nothing else is heard again.
    const std::string tagged = test::readWholeFile(folder.path() / "和弦.mp4");
    fs::copy_file(material->path() / "copy.m4a", folder.path() / "拷贝.mp4");
    Program again({QStringLiteral("--json"), QStringLiteral("--analyze-folder"), qs(folder.folderText())});
    ASSERT_EQ(again.finish(), 0) << again.errors().toStdString();
    const std::map<std::string, QJsonObject> heard = analysed(again);
    ASSERT_EQ(heard.size(), 1u) << again.output().toStdString();
    EXPECT_EQ(str(heard.begin()->second, "file"), (folder.path() / "拷贝.mp4").string());
    EXPECT_EQ(str(heard.begin()->second, "duplicateOf"), "节拍.mp4");
    EXPECT_EQ(test::readWholeFile(folder.path() / "和弦.mp4"), tagged);
    EXPECT_TRUE(site->requestsTo("/media/2.mp4").size() == 1u) << "the folder's tracks are never fetched again";
}

TEST_F(AnalysisRunsTest, CtrlCDuringAnAnalysisLeavesTheFileWholeAndUntaggedForTheNextRun) {
    // A quarter of an hour of audio: its analysis outlasts the signal.
    ASSERT_TRUE(test::makeAudio(material->path() / "long.m4a", "sine=frequency=440:sample_rate=44100:duration=900",
                                "-ac 1 -c:a aac -b:a 48k"));
    test::FakeSite longSite;
    test::addMedia(longSite, "/media/9.mp4", media("long"));
    test::addTrackPage(longSite, "9", longSite.address("/media/9.mp4"), 100);
    longSite.addCategoryPage("/sort/c9/1.html", {{"9", utf8ToCp936("长曲")}});
    const QStringList options{QStringLiteral("--json"), QStringLiteral("--analyze"),
                              QStringLiteral("--tags"), QStringLiteral("-o"),
                              qs(folder.folderText()),  qs(longSite.address("/sort/c9/1.html"))};
    const fs::path file = folder.path() / "长曲.mp4";
    {
        Program run(options);
        ASSERT_TRUE(
            run.waitForEvent([](const QJsonObject& event) { return str(event, "event") == "finished"; }, 120000))
            << run.errors().toStdString();
        run.signal(SIGINT);
        EXPECT_EQ(run.finish(), 0) << run.errors().toStdString();
        EXPECT_TRUE(run.eventsOf("analysed").empty()) << run.output().toStdString();
    }
    // The download's own tags, the media's audio, nothing of the analysis, no copy left beside it.
    EXPECT_EQ(test::audioPacketsDigest(file), test::audioPacketsDigest(material->path() / "long.m4a"));
    EXPECT_EQ(tag(file, "title"), "长曲");
    EXPECT_EQ(tag(file, "BPM"), "");
    EXPECT_EQ(tag(file, "replaygain_track_gain"), "");
    EXPECT_EQ(test::entriesBesideCatalogue(folder.path()), std::vector<fs::path>{file});

    // The same command again takes it up.
    Program again(options);
    ASSERT_EQ(again.finish(), 0) << again.errors().toStdString();
    ASSERT_EQ(again.eventsOf("analysed").size(), 1u) << again.output().toStdString();
    EXPECT_FALSE(again.eventsOf("analysed")[0].value(QStringLiteral("earlier")).toBool());
    EXPECT_NE(tag(file, "replaygain_track_gain"), "");
}

} // namespace
} // namespace zd
