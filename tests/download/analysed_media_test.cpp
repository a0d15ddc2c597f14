// Tempo, key and ReplayGain put into a complete file in the save folder: the
// file is replaced whole by a tagged copy, or keeps every byte it had, and no
// temporary copy stays behind.

#include "download/AnalysedMedia.h"

#include "download/MediaStamp.h"
#include "download/TaggedMedia.h"
#include "support/MediaProbe.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zd {
namespace {

namespace fs = std::filesystem;

const AnalysisTags analysis{127.96, "F#m", "-3.21 dB", "0.988525"};

struct stat statusOf(const fs::path& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status;
}

int temporariesIn(const fs::path& folder) {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        count += isAnalysisTemporary(entry.path().filename().string()) ? 1 : 0;
    return count;
}

// The M4A with its chunk offset table's entry count set to the largest there is.
std::string withHugeOffsetCount(std::string m4a) {
    const size_t table = m4a.find("stco");
    if (table != std::string::npos && table + 12 <= m4a.size())
        m4a.replace(table + 8, 4, "\xff\xff\xff\xff");
    return m4a;
}

TEST(AnalysedMedia, TheFileIsReplacedTaggedAndStillHoldsItsMedia) {
    test::TempFolder folder;
    // As long as a track's name gets: the temporary copy's name must be cut to fit.
    std::string name;
    for (int i = 0; i < 82; ++i)
        name += "舞";
    name += ".mp4";
    const fs::path file = folder.path() / name;
    if (!test::makeShortM4a(file, 3))
        GTEST_SKIP() << "ffmpeg is not installed: no M4A to tag";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const struct stat analysed = statusOf(file);
    const std::string audio = test::audioPacketsDigest(file);
    const MediaIdentity media{analysed.st_size, "\"v1\""};

    const AnalysisTagResult result = tagAnalysedFile(folder.path(), name, analysis, analysed, media.validator);
    EXPECT_EQ(result.outcome, AnalysisTagging::written);
    EXPECT_EQ(analysisTagNote(result), nullptr);

    std::optional<test::ProbedMedia> probed = test::probeMedia(file);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->tags["BPM"], "128.0");
    EXPECT_EQ(probed->tags["initialkey"], "F#m");
    EXPECT_EQ(probed->tags["replaygain_track_gain"], "-3.21 dB");
    EXPECT_EQ(probed->tags["replaygain_track_peak"], "0.988525");
    EXPECT_EQ(test::audioPacketsDigest(file), audio);
    EXPECT_EQ(statusOf(file).st_mode & 0777, 0640u);
    EXPECT_EQ(temporariesIn(folder.path()), 0);
    // Its size is no longer the media's, and it is still taken for a complete file.
    EXPECT_NE(fs::file_size(file), static_cast<uintmax_t>(media.total));
    EXPECT_TRUE(holdsMedia(file, media));
    EXPECT_FALSE(holdsMedia(file, MediaIdentity{media.total, "\"v2\""}));

    // Tagged again, with another key: the key stays, the stamp of the media goes with the file.
    const AnalysisTagResult again = tagAnalysedFile(folder.path(), name, {0, "C", "", ""}, statusOf(file), "\"other\"");
    EXPECT_EQ(again.outcome, AnalysisTagging::written);
    EXPECT_TRUE(again.keyKept);
    EXPECT_STREQ(analysisTagNote(again), analysisKeyKeptNote);
    EXPECT_EQ(test::probeMedia(file)->tags["initialkey"], "F#m");
    EXPECT_TRUE(holdsMedia(file, media));
}

// What is not the MP4 that was analysed keeps every byte, with the note that says why.
TEST(AnalysedMedia, WhatIsNotTheAnalysedMp4IsLeftByteForByte) {
    test::TempFolder folder;
    const fs::path sample = folder.path() / "sample.m4a";
    if (!test::makeShortM4a(sample))
        GTEST_SKIP() << "ffmpeg is not installed: no M4A to tag";
    const std::string m4a = test::readWholeFile(sample);
    fs::remove(sample);
    const auto writeFile = [](const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(const fs::path& file)> meanwhile; // after the analysis, before the tagging
        AnalysisTagging outcome;
        const char* note;
    };
    const Case cases[] = {
        {"random bytes", test::mediaBytes(50000, 7), {}, AnalysisTagging::notThatContainer, analysisUntaggableNote},
        {"a web page",
         "<html><body>not found</body></html>",
         {},
         AnalysisTagging::notThatContainer,
         analysisUntaggableNote},
        {"an M4A whose offset table states more entries than it holds",
         withHugeOffsetCount(m4a),
         {},
         AnalysisTagging::notThatContainer,
         analysisUntaggableNote},
        {"an M4A put in its place", m4a,
         [&](const fs::path& file) {
             writeFile(file.string() + ".new", m4a);
             fs::rename(file.string() + ".new", file);
         },
         AnalysisTagging::fileChanged, analysisFileChangedNote},
        {"an M4A written to", m4a,
         [](const fs::path& file) {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ::utimensat(AT_FDCWD, file.c_str(), times, 0);
         },
         AnalysisTagging::fileChanged, analysisFileChangedNote},
        {"a link in its place to the M4A", m4a,
         [&](const fs::path& file) {
             fs::rename(file, folder.path() / "elsewhere.mp4");
             fs::create_symlink(folder.path() / "elsewhere.mp4", file);
         },
         AnalysisTagging::fileChanged, analysisFileChangedNote},
    };
    for (const Case& c : cases) {
        const fs::path file = folder.path() / "t.mp4";
        writeFile(file, c.bytes);
        const struct stat analysed = statusOf(file);
        if (c.meanwhile)
            c.meanwhile(file);
        const std::string before = test::readWholeFile(file);

        const AnalysisTagResult result = tagAnalysedFile(folder.path(), "t.mp4", analysis, analysed, "");
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_STREQ(analysisTagNote(result), c.note) << c.name;
        EXPECT_TRUE(test::readWholeFile(file) == before) << c.name;
        EXPECT_EQ(temporariesIn(folder.path()), 0) << c.name;
        fs::remove(file);
        fs::remove(folder.path() / "elsewhere.mp4");
    }
    EXPECT_EQ(tagAnalysedFile(folder.path(), "t.mp4", analysis, {}, "").outcome, AnalysisTagging::fileChanged)
        << "a file gone";
}

// A write the disk refuses (here: past a file-size limit), while the copy is made or
// while it is tagged: the file keeps its bytes, and the copy is gone.
TEST(AnalysedMedia, AWriteRefusedLeavesTheFileAsItWas) {
    test::TempFolder folder;
    const fs::path file = folder.path() / "t.mp4";
    if (!test::makeShortM4a(file, 3))
        GTEST_SKIP() << "ffmpeg is not installed: no M4A to tag";
    const std::string bytes = test::readWholeFile(file);
    const struct stat analysed = statusOf(file);
    for (const rlim_t limit : {static_cast<rlim_t>(bytes.size() / 2), static_cast<rlim_t>(bytes.size())}) {
        // In a child of its own: the limit holds for the whole process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit fileSize { limit, limit };
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            const AnalysisTagResult result = tagAnalysedFile(folder.path(), "t.mp4", analysis, analysed, "");
            ::_exit(static_cast<int>(result.outcome));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << limit;
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(AnalysisTagging::failed)) << limit;
        EXPECT_TRUE(test::readWholeFile(file) == bytes) << limit;
        EXPECT_EQ(temporariesIn(folder.path()), 0) << limit;
    }
}

// A copy a killed run left is known by its name, and removed unless a run still holds it.
TEST(AnalysedMedia, CopiesLeftBehindAreKnownAndRemoved) {
    const struct {
        const char* name;
        bool temporary;
    } names[] = {
        {".t.mp4.tagging-a1B2c3", true},
        {".舞曲.mp4.tagging-zzzzzz", true},
        {"t.mp4", false},
        {"t.mp4.tagging-a1B2c3", false},
        {".tagging-a1B2c3", false},
        {".t.mp4.tagging-a1B2c", false},
        {".t.mp4.tagging-a1_2c3", false},
        {".t.mp4.part", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(isAnalysisTemporary(n.name), n.temporary) << n.name;

    test::TempFolder folder;
    for (const char* name : {".a.mp4.tagging-abc123", ".b.mp4.tagging-def456", "a.mp4"})
        std::ofstream(folder.path() / name) << "x";
    const int held = ::open((folder.path() / ".b.mp4.tagging-def456").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(removeLeftAnalysisTemporaries(folder.path()), 1);
    EXPECT_FALSE(fs::exists(folder.path() / ".a.mp4.tagging-abc123"));
    EXPECT_TRUE(fs::exists(folder.path() / ".b.mp4.tagging-def456"));
    EXPECT_TRUE(fs::exists(folder.path() / "a.mp4"));
    ::close(held);
}

} // namespace
} // namespace zd
