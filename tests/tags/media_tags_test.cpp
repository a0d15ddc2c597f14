// Tags written into a real M4A read back with ffprobe, the audio as it was;
// files that are not what their name says are left byte for byte.

#include "tags/MediaTags.h"

#include "support/MediaProbe.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zd {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The M4A with its chunk offset table's entry count set to the largest there is.
std::string withHugeOffsetCount(std::string m4a) {
    const size_t table = m4a.find("stco");
    if (table == std::string::npos || table + 12 > m4a.size())
        return {};
    m4a.replace(table + 8, 4, "\xff\xff\xff\xff");
    return m4a;
}

TEST(MediaTags, AnM4aGetsItsTextsAsUtf8AndKeepsItsAudio) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "t.mp4";
    if (!test::makeShortM4a(file))
        GTEST_SKIP() << "ffmpeg is not installed: no M4A to tag";
    const std::optional<test::ProbedMedia> before = test::probeMedia(file);
    ASSERT_TRUE(before && before->hasAudio);

    const MediaTags tags{utf8ToCp936("慢摇 DJ 舞曲"), utf8ToCp936("慢摇舞曲 - 苇歌音乐网"),
                         "http://127.0.0.1:8080/play/1.html"};
    ASSERT_EQ(writeMediaTags(file.string(), "舞曲.mp4", tags), TagWriting::written);

    std::optional<test::ProbedMedia> after = test::probeMedia(file);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->tags["title"], "慢摇 DJ 舞曲");
    EXPECT_EQ(after->tags["album"], "慢摇舞曲 - 苇歌音乐网");
    EXPECT_EQ(after->tags["comment"], "http://127.0.0.1:8080/play/1.html");
    EXPECT_TRUE(after->hasAudio);
    EXPECT_EQ(after->duration, before->duration);
    EXPECT_TRUE(after->decodesCleanly);
}

// Whatever is not the container its name says stays exactly as it came.
TEST(MediaTags, AFileThatIsNotWhatItsNameSaysIsLeftAsItIs) {
    test::TempFolder temp;
    const fs::path sample = temp.path() / "sample.m4a";
    const bool haveM4a = test::makeShortM4a(sample);
    const std::string m4a = haveM4a ? test::readWholeFile(sample) : std::string();
    if (haveM4a) {
        ASSERT_FALSE(withHugeOffsetCount(m4a).empty()) << "ffmpeg's M4A has no chunk offset table";
    }
    struct Case {
        const char* name;
        std::string bytes;
        std::string fileName;
        bool needsM4a;
    };
    const Case cases[] = {
        {"random bytes", test::mediaBytes(50000, 7), "t.mp4", false},
        {"empty", "", "t.mp4", false},
        {"a web page", "<!DOCTYPE html><html><body>not found</body></html>", "t.mp4", false},
        {"the first half of an M4A", m4a.substr(0, m4a.size() / 2), "t.mp4", true},
        {"an M4A named as no container written here", m4a, "t.mp3", true},
        // The tag writer would walk four billion chunk offsets, growing the file by gigabytes.
        {"an M4A whose chunk offset table states more entries than it holds", withHugeOffsetCount(m4a), "t.mp4", true},
    };
    for (const Case& c : cases) {
        if (c.needsM4a && !haveM4a)
            continue;
        const fs::path file = temp.path() / c.fileName;
        writeFile(file, c.bytes);
        EXPECT_EQ(writeMediaTags(file.string(), c.fileName, {"title", "album", "comment"}),
                  TagWriting::notThatContainer)
            << c.name;
        EXPECT_EQ(test::readWholeFile(file), c.bytes) << c.name;
    }
    if (!haveM4a)
        GTEST_SKIP() << "ffmpeg is not installed: the M4A cases did not run";
}

} // namespace
} // namespace zd
