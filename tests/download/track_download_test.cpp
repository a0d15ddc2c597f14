#include "download/MediaLink.h"
#include "download/TaggedMedia.h"
#include "download/TrackDownload.h"
#include "extract/SiteAddress.h"
#include "support/FaultServer.h"
#include "support/MediaJob.h"
#include "support/MediaProbe.h"
#include "support/TempFolder.h"
#include "text/Codec.h"
#include "transfer/PartialFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace zd {
namespace {

using test::FaultResponse;
using test::FaultServer;
using test::TempFolder;
namespace fs = std::filesystem;

FaultResponse respond(std::string body, int32_t status = 200, std::string reason = "OK") {
    FaultResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.body = std::move(body);
    return response;
}

std::string mediaBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) % 251);
    return bytes;
}

// The media served in ranges under a strong validator, and the same reply cut off
// after its first 50000 bytes.
std::pair<FaultResponse, FaultResponse> mediaAndItsCut(const std::string& body) {
    FaultResponse media = respond(body);
    media.servesRanges = true;
    media.headers = {{"ETag", "\"v1\""}};
    FaultResponse cut = media;
    cut.closeAfter = 50000;
    return {media, cut};
}

TEST(TrackDownload, SavesTheTrackWithTheSitesHeaders) {
    FaultServer server;
    const std::string body = mediaBytes(300000);
    server.route("/media/1.mp4", respond(body));
    TempFolder temp;
    const Text folder = temp.folderText() + "new/nested/";
    std::atomic<int> reports{0};
    std::atomic<int64_t> lastDone{0};

    const DownloadJob job =
        test::mediaJob(server.address("/media/1.mp4"), "http://site.example/", utf8ToCp936("舞曲 A/B"), folder);
    const DownloadOutcome outcome =
        downloadTrack(job, [&](int32_t, const int64_t&, const int64_t& done, const int64_t&) {
            ++reports;
            lastDone = done;
        });

    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.httpStatus, 200);
    EXPECT_GE(reports.load(), 1);
    EXPECT_EQ(lastDone.load(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(test::readWholeFile(temp.path() / "new/nested" / "舞曲 A_B.mp4"), body);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    const std::string& head = requests[0].head;
    const std::string expectedLines[] = {"Connection:keep-alive\r\n", "Range:bytes=0-\r\n", "Accept:*/*\r\n",
                                         "Referer:http://site.example/\r\n", "User-Agent:" + tabletUserAgent + "\r\n"};
    size_t previous = 0;
    for (const std::string& line : expectedLines) {
        const size_t at = head.find(line);
        ASSERT_NE(at, std::string::npos) << line << " missing in\n" << head;
        EXPECT_GE(at, previous) << line << " out of order";
        previous = at;
    }
}

TEST(TrackDownload, NothingIsRequestedWithoutALinkOrAFolder) {
    FaultServer server;
    server.route("/m.mp4", respond("x"));
    TempFolder temp;
    std::ofstream(temp.path() / "plain-file") << "not a folder";

    EXPECT_FALSE(downloadTrack(test::mediaJob("", "http://s/", "a", temp.folderText()), {}).ok);
    EXPECT_FALSE(
        downloadTrack(test::mediaJob(server.address("/m.mp4"), "http://s/", "a", temp.folderText() + "plain-file/"), {})
            .ok);
    EXPECT_TRUE(server.requests().empty());
}

TEST(TrackDownload, AnErrorPageIsNotSaved) {
    FaultServer server;
    server.route("/gone.mp4", respond("<html>gone</html>", 404, "Not Found"));
    TempFolder temp;
    const DownloadOutcome outcome =
        downloadTrack(test::mediaJob(server.address("/gone.mp4"), "http://s/", "t", temp.folderText()), {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.httpStatus, 404);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// The save folder may be shared: what someone else plants at the track's partial
// name is never written through. A link or a fifo is removed and the track
// downloads whole from the start, with a note; a folder fails the track cleanly.
TEST(TrackDownload, APlantedPartialFileIsNotWrittenThrough) {
    enum class Planted { link, fifo, folder };
    const Planted cases[] = {Planted::link, Planted::fifo, Planted::folder};
    const std::string body = mediaBytes(200000);
    FaultServer server;
    FaultResponse media = respond(body);
    media.servesRanges = true;
    server.route("/m.mp4", media);
    for (const Planted planted : cases) {
        SCOPED_TRACE(static_cast<int>(planted));
        TempFolder temp, elsewhere;
        const fs::path usersFile = elsewhere.path() / "notes.txt";
        const std::string usersBytes = "the user's own file, 41 bytes long......";
        std::ofstream(usersFile) << usersBytes;
        const fs::path part = temp.path() / "t.mp4.part";
        if (planted == Planted::link)
            fs::create_symlink(usersFile, part);
        else if (planted == Planted::fifo)
            ASSERT_EQ(::mkfifo(part.c_str(), 0644), 0);
        else
            fs::create_directory(part);

        const DownloadOutcome outcome =
            downloadTrack(test::mediaJob(server.address("/m.mp4"), "http://s/", "t", temp.folderText()), {});
        EXPECT_EQ(test::readWholeFile(usersFile), usersBytes);
        if (planted == Planted::folder) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.failure, TransferError::writeFailed);
            EXPECT_FALSE(fs::exists(temp.path() / "t.mp4"));
            continue;
        }
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(outcome.note, utf8ToCp936(oddPartialFileNote));
        EXPECT_FALSE(fs::is_symlink(temp.path() / "t.mp4"));
        EXPECT_EQ(test::readWholeFile(temp.path() / "t.mp4"), body);
        EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
    }
}

// Another copy of the program holds the track's partial file: whichever way the
// reply would have used it (continue it, finish it, throw it away, start anew),
// the row fails at once with a plain reason and the holder's bytes stay as they
// are. Once the holder lets go, the track downloads exactly.
TEST(TrackDownload, APartialFileAnotherDownloadHoldsIsLeftAlone) {
    struct Case {
        const char* name;
        std::string held;   // what the other download has written so far
        int64_t knownTotal; // the size an earlier reply gave, 0 for none
    };
    const std::string body = mediaBytes(2000);
    const Case cases[] = {
        {"continued", body.substr(0, 1000), 0},
        {"whole", body, 0},
        {"past the end", std::string(5000, 'z'), 0},
        {"of changed media", body.substr(0, 1000), 999999},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        FaultResponse media = respond(body);
        media.servesRanges = true;
        server.route("/m.mp4", media);
        TempFolder temp;
        DownloadJob job = test::mediaJob(server.address("/m.mp4"), "http://s/", "t", temp.folderText());
        job.known.total = c.knownTotal;
        PartialFile holder;
        ASSERT_TRUE(holder.create(temp.folderText(), "t.mp4"));
        ASSERT_TRUE(holder.write(c.held.data(), c.held.size()));

        const DownloadOutcome outcome = downloadTrack(job, {});
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.failure, TransferError::fileBusy);
        EXPECT_EQ(outcome.reason, utf8ToCp936("另一个下载正在写入此文件"));
        EXPECT_FALSE(outcome.wantsFreshLink);
        EXPECT_EQ(server.requests().size(), 1u) << "not tried again";
        EXPECT_EQ(test::readWholeFile(temp.path() / "t.mp4.part"), c.held);
        EXPECT_FALSE(fs::exists(temp.path() / "t.mp4"));

        holder.setKeepPartOnFailure(true);
        holder.finish(false);
        const DownloadOutcome after = downloadTrack(job, {});
        ASSERT_TRUE(after.ok) << after.reason;
        EXPECT_EQ(test::readWholeFile(temp.path() / "t.mp4"), body);
    }
}

// A partial file is continued only when something known about the track's media
// (its size or validator, from the kept list) says it holds its start: one of unknown
// origin, say another track's of the same name, is replaced by the media from byte 0.
TEST(TrackDownload, APartialFileOfUnknownOriginIsNeverContinued) {
    const std::string body = mediaBytes(120000);
    const std::string stranger(50000, 's');
    FaultServer server;
    FaultResponse media = respond(body);
    media.servesRanges = true;
    media.headers = {{"ETag", "\"v1\""}};
    server.route("/m.mp4", media);
    struct Case {
        const char* name;
        std::string planted;
        int64_t knownTotal;
        Text knownValidator;
        std::string range;
        bool ifRange;
    };
    const std::vector<Case> cases = {
        {"another track's bytes, nothing known", stranger, 0, "", "bytes=0-", false},
        {"this media's start, its size known", body.substr(0, 50000), 120000, "", "bytes=50000-", false},
        {"this media's start, its validator known", body.substr(0, 50000), 120000, "\"v1\"", "bytes=50000-", true},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        std::ofstream(temp.path() / "t.mp4.part", std::ios::binary) << c.planted;
        DownloadJob job = test::mediaJob(server.address("/m.mp4"), "http://s/", "t", temp.folderText());
        job.known = MediaIdentity{c.knownTotal, c.knownValidator};
        const size_t before = server.requests().size();
        const DownloadOutcome outcome = downloadAttempt(job, {});
        ASSERT_TRUE(outcome.ok) << c.name << ": " << outcome.reason;
        EXPECT_EQ(test::readWholeFile(temp.path() / "t.mp4"), body) << c.name;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.name;
        const std::string& head = requests.back().head;
        EXPECT_NE(head.find("Range:" + c.range + "\r\n"), std::string::npos) << c.name << "\n" << head;
        EXPECT_EQ(head.find("If-Range:\"v1\"") != std::string::npos, c.ifRange) << c.name;
    }
}

// A later run with no list (the command line) knows nothing of a track's partial
// file but what the program kept with it: that is enough to continue it, with
// If-Range, and the file comes out exact.
TEST(TrackDownload, APartialFileThisProgramStartedIsContinuedByALaterRun) {
    TempFolder temp;
    {
        std::ofstream(temp.path() / "probe", std::ios::binary) << "x";
        if (::setxattr((temp.path() / "probe").c_str(), "user.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    }
    const std::string body = mediaBytes(120000);
    FaultServer server;
    const auto [media, cut] = mediaAndItsCut(body);
    server.route("/m.mp4", cut);
    const DownloadJob job = test::mediaJob(server.address("/m.mp4"), "http://s/", "t", temp.folderText());
    ASSERT_FALSE(downloadAttempt(job, {}).ok);
    ASSERT_EQ(fs::file_size(temp.path() / "t.mp4.part"), 50000u);

    server.route("/m.mp4", media);
    const DownloadOutcome outcome = downloadAttempt(job, {});
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(test::readWholeFile(temp.path() / "t.mp4"), body);
    const std::string head = server.requests().back().head;
    EXPECT_NE(head.find("Range:bytes=50000-\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("If-Range:\"v1\""), std::string::npos) << head;
}

// The save folder is the user's bytes as the file system names them, also where code
// page 936 cannot spell them or they are no UTF-8 at all; only the track's name is
// converted. The partial file, its continuation and the finished file are all in it.
TEST(TrackDownload, TheFolderIsTheFileSystemsNameWhateverTheCodePageCanSpell) {
    const std::string body = mediaBytes(120000);
    FaultServer server;
    const auto [media, cut] = mediaAndItsCut(body);
    for (const char* name : {"🎵 folder", "Café Ñ", "dj \xB5\xFF"}) {
        SCOPED_TRACE(name);
        TempFolder temp;
        const fs::path folder = temp.path() / name;
        DownloadJob job = test::mediaJob(server.address("/m.mp4"), "http://s/", utf8ToCp936("舞曲"), folder);
        job.known = {static_cast<int64_t>(body.size()), "\"v1\""};

        server.route("/m.mp4", cut);
        ASSERT_FALSE(downloadAttempt(job, {}).ok);
        EXPECT_EQ(fs::file_size(folder / "舞曲.mp4.part"), 50000u);
        server.route("/m.mp4", media);
        const DownloadOutcome outcome = downloadAttempt(job, {});
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(test::readWholeFile(folder / "舞曲.mp4"), body);
        EXPECT_EQ(mediaPathOf(job), folder / "舞曲.mp4");
        EXPECT_TRUE(completeInFolder(job));
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(temp.path()), {}), std::vector<fs::path>{folder})
            << "no other folder is made";
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), {}),
                  std::vector<fs::path>{folder / "舞曲.mp4"});
    }
}

// What the reply tells of the media is heard before its body is written: a program
// killed during the first attempt has kept it for the next session's continuation.
TEST(TrackDownload, TheMediaIsIdentifiedBeforeItsBody) {
    const std::string body = mediaBytes(100000);
    FaultServer server;
    FaultResponse media = respond(body);
    media.headers = {{"ETag", "\"v1\""}};
    media.stallAfter = 1000;
    server.route("/m.mp4", media);
    TempFolder temp;
    std::mutex mutex;
    std::condition_variable told;
    std::vector<MediaIdentity> identities;
    DownloadHooks hooks;
    hooks.identified = [&](const MediaIdentity& identity) {
        std::lock_guard lock(mutex);
        identities.push_back(identity);
        told.notify_all();
    };
    const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread download([&] {
        downloadTrack(test::mediaJob(server.address("/m.mp4"), "http://s/", "t", temp.folderText()), {}, cancel, 30,
                      hooks);
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(told.wait_for(lock, std::chrono::seconds(30), [&] { return !identities.empty(); }));
        const std::vector<MediaIdentity> expected = {MediaIdentity{100000, "\"v1\""}};
        EXPECT_EQ(identities, expected);
    }
    cancel->store(true);
    server.release();
    download.join();
}

// A link at the track's own name is no downloaded track, even to a file of the
// media's size: the track is downloaded, replacing the link and not its target.
TEST(TrackDownload, ALinkAtTheTracksNameIsNotTakenAsComplete) {
    const std::string body = mediaBytes(5000);
    FaultServer server;
    server.route("/m.mp4", respond(body));
    TempFolder temp, elsewhere;
    const fs::path usersFile = elsewhere.path() / "same-size";
    const std::string usersBytes(body.size(), 'u');
    std::ofstream(usersFile) << usersBytes;
    fs::create_symlink(usersFile, temp.path() / "t.mp4");

    DownloadJob job = test::mediaJob(server.address("/m.mp4"), "http://s/", "t", temp.folderText());
    job.skipExisting = true;
    const DownloadOutcome outcome = downloadTrack(job, {});
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_FALSE(outcome.skipped);
    EXPECT_FALSE(fs::is_symlink(temp.path() / "t.mp4"));
    EXPECT_EQ(test::readWholeFile(temp.path() / "t.mp4"), body);
    EXPECT_EQ(test::readWholeFile(usersFile), usersBytes);
}

// A length past int64 cannot be measured against: the body that stops after
// 100 KiB is no complete track, whatever the connection's end suggests.
TEST(TrackDownload, ALengthThatFitsNoFileFailsTheTrack) {
    FaultServer server;
    FaultResponse lying = respond(mediaBytes(100 * 1024));
    lying.omitLength = true;
    lying.headers = {{"Content-Length", "99999999999999999999"}};
    server.route("/lying.mp4", lying);
    TempFolder temp;
    const DownloadOutcome outcome =
        downloadAttempt(test::mediaJob(server.address("/lying.mp4"), "http://s/", "t", temp.folderText()), {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, TransferError::badLength);
    EXPECT_EQ(outcome.reason, utf8ToCp936("服务器给出的长度无效"));
    EXPECT_EQ(outcome.identity.total, 0);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "t.mp4"));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The look into the folder before a link is handed on elsewhere: only a regular
// file of the media's announced size is complete, learnt from one request made
// as the download makes it; without a file of that name nothing is asked.
TEST(TrackDownload, AFileIsCompleteInTheFolderOnlyAtTheMediasAnnouncedSize) {
    const std::string body = mediaBytes(5000);
    FaultServer server;
    server.route("/m.mp4", respond(body));
    FaultResponse ranged = respond(body);
    ranged.servesRanges = true;
    server.route("/ranged.mp4", ranged);
    FaultResponse page = respond(std::string(5000, ' '));
    page.headers = {{"Content-Type", "text/html"}};
    server.route("/page.mp4", page);
    TempFolder elsewhere;
    const fs::path sameSize = elsewhere.path() / "same-size";
    std::ofstream(sameSize) << std::string(body.size(), 'u');

    const auto write = [](size_t size) {
        return [size](const fs::path& file) { std::ofstream(file) << std::string(size, 'x'); };
    };
    const struct {
        const char* name;
        const char* path;
        std::function<void(const fs::path&)> plant;
        bool complete;
        bool asks;
    } cases[] = {
        {"no file", "/m.mp4", [](const fs::path&) {}, false, false},
        {"the media's size", "/m.mp4", write(body.size()), true, true},
        {"the size a 206 announces", "/ranged.mp4", write(body.size()), true, true},
        {"a byte short", "/m.mp4", write(body.size() - 1), false, true},
        {"a link to a file of that size", "/m.mp4", [&](const fs::path& file) { fs::create_symlink(sameSize, file); },
         false, false},
        {"a web page in place of the media", "/page.mp4", write(body.size()), false, true},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        c.plant(temp.path() / "t.mp4");
        const size_t before = server.requests().size();
        const DownloadJob job = test::mediaJob(server.address(c.path), "http://site.example/", "t", temp.folderText());
        EXPECT_EQ(completeInFolder(job), c.complete) << c.name;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size() - before, c.asks ? 1u : 0u) << c.name;
        if (c.asks) {
            EXPECT_NE(requests.back().head.find("Referer:http://site.example/\r\n"), std::string::npos) << c.name;
            EXPECT_NE(requests.back().head.find("User-Agent:" + tabletUserAgent + "\r\n"), std::string::npos) << c.name;
        }
    }
}

// With tags asked for, an M4A is tagged before it takes its name and a later run
// still finds it complete (its size is no longer the media's); anything else is
// kept as it came, with a note, and the download stands either way.
TEST(TrackDownload, ATaggedFileCountsAsCompleteAndWhatIsNoMp4IsKeptAsItCame) {
    TempFolder temp;
    {
        std::ofstream(temp.path() / "probe", std::ios::binary) << "x";
        if (::setxattr((temp.path() / "probe").c_str(), "user.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    }
    if (!test::makeShortM4a(temp.path() / "sample.m4a"))
        GTEST_SKIP() << "ffmpeg is not installed: no M4A to tag";
    struct Case {
        const char* name;
        std::string body;
        bool tagged;
    };
    const Case cases[] = {
        {"an M4A", test::readWholeFile(temp.path() / "sample.m4a"), true},
        {"random bytes", mediaBytes(60000), false},
    };
    FaultServer server;
    for (const Case& c : cases) {
        FaultResponse media = respond(c.body);
        media.headers = {{"ETag", "\"v1\""}};
        server.route("/m.mp4", media);
        DownloadJob job = test::mediaJob(server.address("/m.mp4"), "http://s/", c.name, temp.folderText());
        job.skipExisting = true;
        job.tags = MediaTags{utf8ToCp936("舞曲"), utf8ToCp936("分类"), "http://s/play/1.html"};
        const fs::path file = temp.path() / (std::string(c.name) + ".mp4");

        const DownloadOutcome first = downloadTrack(job, {});
        ASSERT_TRUE(first.ok) << c.name << ": " << first.reason;
        EXPECT_FALSE(first.skipped) << c.name;
        EXPECT_EQ(first.note, c.tagged ? Text() : utf8ToCp936(untaggableFileNote)) << c.name;
        const std::string saved = test::readWholeFile(file);
        EXPECT_EQ(saved == c.body, !c.tagged) << c.name;
        EXPECT_FALSE(fs::exists(temp.path() / (std::string(c.name) + ".mp4.part"))) << c.name;

        const DownloadOutcome again = downloadTrack(job, {});
        EXPECT_TRUE(again.ok && again.skipped) << c.name;
        EXPECT_TRUE(completeInFolder(job)) << c.name;
        EXPECT_EQ(test::readWholeFile(file), saved) << c.name;
        // Other media of the name (another validator) is no longer this file's.
        media.headers = {{"ETag", "\"v2\""}};
        server.route("/m.mp4", media);
        EXPECT_EQ(completeInFolder(job), !c.tagged) << c.name;
    }
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(TrackDownload, AFileAtTheNameThatIsNotThisTracksIsNeverReplaced) {
    FaultServer server;
    const std::string body = mediaBytes(120000);
    server.route("/media/1.mp4", respond(body));
    const struct {
        const char* what;
        bool keepOthersFiles;
        std::string atTheName; // empty: a link to a file elsewhere
        std::unordered_set<Text> otherNames;
        bool skipExisting;
        const char* savedAs;
    } cases[] = {
        {"another track's file", true, "someone else's audio", {}, true, "Mix (2).mp4"},
        {"numbers other rows have are passed", true, "someone else's audio", {"Mix (2).mp4"}, true, "Mix (3).mp4"},
        {"a link there", true, "", {}, true, "Mix (2).mp4"},
        {"this track's own by its size, asked for again", true, body, {}, false, "Mix.mp4"},
        {"without the library's word, the name is replaced as before",
         false,
         "someone else's audio",
         {},
         true,
         "Mix.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp, elsewhere;
        const fs::path there = temp.path() / "Mix.mp4";
        if (c.atTheName.empty()) {
            std::ofstream(elsewhere.path() / "target") << "not yours";
            fs::create_symlink(elsewhere.path() / "target", there);
        } else {
            std::ofstream(there, std::ios::binary) << c.atTheName;
        }
        DownloadJob job = test::mediaJob(server.address("/media/1.mp4"), "http://site.example/", "Mix", temp.path());
        job.keepOthersFiles = c.keepOthersFiles;
        job.otherNames = c.otherNames;
        job.skipExisting = c.skipExisting;
        const DownloadOutcome outcome = downloadTrack(job, {});
        ASSERT_TRUE(outcome.ok) << cp936ToUtf8(outcome.reason);
        EXPECT_FALSE(outcome.skipped);
        EXPECT_EQ(outcome.fileName, c.savedAs);
        EXPECT_TRUE(test::readWholeFile(temp.path() / c.savedAs) == body);
        if (std::string(c.savedAs) != "Mix.mp4") {
            if (c.atTheName.empty()) {
                EXPECT_TRUE(fs::is_symlink(there));
                EXPECT_EQ(test::readWholeFile(elsewhere.path() / "target"), "not yours");
            } else {
                EXPECT_EQ(test::readWholeFile(there), c.atTheName);
            }
        }
    }
}

} // namespace
} // namespace zd
