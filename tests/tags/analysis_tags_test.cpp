// Tempo, key and ReplayGain written into a real M4A where DJ software reads them,
// read back with ffprobe (and with TagLib where ffprobe shows nothing: the tmpo
// atom, and names that differ only in letter case, of which it shows one).

#include "tags/AnalysisTags.h"

#include "support/MediaProbe.h"
#include "support/TempFolder.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

#include <mp4file.h>
#include <mp4tag.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace zd {
namespace {

namespace fs = std::filesystem;

using Items = std::vector<std::pair<std::string, std::string>>;

constexpr const char* itunes = "----:com.apple.iTunes:";

// The items named name in any letter case, with their texts.
Items itemsLike(const fs::path& file, const std::string& name) {
    const TagLib::MP4::File mp4(file.c_str());
    Items items;
    if (!mp4.isValid())
        return items;
    const TagLib::String wanted = TagLib::String(name, TagLib::String::UTF8).upper();
    for (const auto& [itemName, item] : mp4.tag()->itemMap())
        if (itemName.upper() == wanted)
            items.emplace_back(itemName.to8Bit(true), item.toStringList().toString().to8Bit(true));
    return items;
}

// 0 when there is none.
int tempoAtom(const fs::path& file) {
    const TagLib::MP4::File mp4(file.c_str());
    if (!mp4.isValid())
        return -1;
    return mp4.tag()->contains("tmpo") ? mp4.tag()->item("tmpo").toInt() : 0;
}

// Freeform items as another program writes them.
void plant(const fs::path& file, const Items& items) {
    TagLib::MP4::File mp4(file.c_str());
    for (const auto& [name, text] : items)
        mp4.tag()->setItem(name, TagLib::MP4::Item(TagLib::StringList(TagLib::String(text, TagLib::String::UTF8))));
    ASSERT_TRUE(mp4.save());
}

// Either way the boxes lie: the movie box after the audio, or before it, where the
// tags that grow it move every audio byte.
TEST(AnalysisTags, DjSoftwareFindsTempoKeyAndGainAndTheRestStays) {
    for (const bool movieFirst : {false, true}) {
        SCOPED_TRACE(movieFirst ? "movie box first" : "movie box last");
        test::TempFolder temp;
        const fs::path file = temp.path() / "t.mp4";
        if (!test::makeShortM4a(file, 3, movieFirst))
            GTEST_SKIP() << "ffmpeg is not installed: no M4A to tag";
        ASSERT_EQ(writeMediaTags(file.string(), "t.mp4", {utf8ToCp936("慢摇舞曲"), "DJ", "http://127.0.0.1/1.html"}),
                  TagWriting::written);
        std::optional<test::ProbedMedia> before = test::probeMedia(file);
        const std::string audio = test::audioPacketsDigest(file);
        ASSERT_TRUE(before && !audio.empty());

        bool keyKept = true;
        ASSERT_EQ(writeAnalysisTags(file.string(), "t.mp4", {127.96, "F#m", "-3.21 dB", "0.988525"}, &keyKept),
                  TagWriting::written);
        EXPECT_FALSE(keyKept);

        std::optional<test::ProbedMedia> after = test::probeMedia(file);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->tags["BPM"], "128.0");
        EXPECT_EQ(after->tags["initialkey"], "F#m");
        EXPECT_EQ(after->tags["replaygain_track_gain"], "-3.21 dB");
        EXPECT_EQ(after->tags["replaygain_track_peak"], "0.988525");
        EXPECT_EQ(tempoAtom(file), 128);
        for (const char* kept : {"title", "album", "comment", "encoder"})
            EXPECT_EQ(after->tags[kept], before->tags[kept]) << kept;
        EXPECT_EQ(after->duration, before->duration);
        EXPECT_TRUE(after->decodesCleanly);
        EXPECT_EQ(test::audioPacketsDigest(file), audio);
    }
}

// What the file holds already: a key is kept, ReplayGain of any letter case replaced,
// whatever is not given left alone.
TEST(AnalysisTags, ItemsTheFileHasAlready) {
    test::TempFolder temp;
    const fs::path sample = temp.path() / "sample.m4a";
    if (!test::makeShortM4a(sample))
        GTEST_SKIP() << "ffmpeg is not installed: no M4A to tag";
    const std::string key = std::string(itunes) + "initialkey";
    const std::string gain = std::string(itunes) + "replaygain_track_gain";
    const std::string peak = std::string(itunes) + "replaygain_track_peak";
    const std::string tempo = std::string(itunes) + "BPM";
    struct Case {
        const char* name;
        Items planted;
        AnalysisTags tags;
        bool keyKept;
        Items expected; // each item as the file holds it afterwards, alone of its name in any case
    };
    const Case cases[] = {
        {"a key another program wrote", {{key, "Am"}}, {0, "C", "", ""}, true, {{key, "Am"}}},
        {"the same key again", {{key, "C"}}, {0, "C", "", ""}, false, {{key, "C"}}},
        {"another program's key in capitals",
         {{std::string(itunes) + "INITIALKEY", "8A"}},
         {0, "C", "", ""},
         true,
         {{std::string(itunes) + "INITIALKEY", "8A"}}},
        {"ReplayGain in capitals",
         {{std::string(itunes) + "REPLAYGAIN_TRACK_GAIN", "+1.00 dB"},
          {std::string(itunes) + "Replaygain_Track_Peak", "1.2"}},
         {0, "", "-3.21 dB", "0.988525"},
         false,
         {{gain, "-3.21 dB"}, {peak, "0.988525"}}},
        {"a tempo in lower case",
         {{std::string(itunes) + "bpm", "99.0"}},
         {174.04, "", "", ""},
         false,
         {{tempo, "174.0"}}},
        {"nothing given but the peak",
         {{tempo, "99.0"}, {key, "Am"}, {gain, "+1.00 dB"}},
         {0, "", "", "0.5"},
         false,
         {{tempo, "99.0"}, {key, "Am"}, {gain, "+1.00 dB"}, {peak, "0.5"}}},
    };
    for (const Case& c : cases) {
        const fs::path file = temp.path() / "t.m4a";
        fs::copy_file(sample, file, fs::copy_options::overwrite_existing);
        plant(file, c.planted);
        bool keyKept = !c.keyKept;
        ASSERT_EQ(writeAnalysisTags(file.string(), "t.m4a", c.tags, &keyKept), TagWriting::written) << c.name;
        EXPECT_EQ(keyKept, c.keyKept) << c.name;
        for (const auto& item : c.expected)
            EXPECT_EQ(itemsLike(file, item.first), Items{item}) << c.name;
        EXPECT_EQ(tempoAtom(file), c.tags.bpm > 0 ? 174 : 0) << c.name;
    }
}

// ffmpeg's use_metadata_tags keeps tags in a "keys" table that TagLib neither
// reads nor keeps: rewriting would lose them, the other program's key among them.
TEST(AnalysisTags, AFileWithTagsTheWriterCannotKeepIsLeftAsItIs) {
    test::TempFolder folder;
    const fs::path plain = folder.path() / "plain.m4a";
    ASSERT_TRUE(test::makeShortM4a(plain, 2));
    const fs::path keyed = folder.path() / "keyed.m4a";
    ASSERT_TRUE(test::commandOutput("ffmpeg -nostdin -v error -y -i " + test::shellQuoted(plain.string()) +
                                    " -c copy -movflags use_metadata_tags -metadata initialkey=F#m " +
                                    test::shellQuoted(keyed.string()) + " 2>&1"));
    const std::string before = test::readWholeFile(keyed);
    AnalysisTags tags;
    tags.bpm = 128;
    tags.key = "Am";
    tags.gain = "-3.21 dB";
    tags.peak = "0.988525";
    EXPECT_EQ(writeAnalysisTags(keyed.string(), "keyed.m4a", tags, nullptr), TagWriting::notThatContainer);
    EXPECT_EQ(test::readWholeFile(keyed), before);
    EXPECT_EQ(test::probeMedia(keyed)->tags.at("initialkey"), "F#m");
}

} // namespace
} // namespace zd
