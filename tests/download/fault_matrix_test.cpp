// How a download ends against a media server that misbehaves in every way we
// know of: the row's final state, the files left in the save folder (nothing
// that looks complete unless it is, and a good earlier copy never destroyed),
// and no crash or hang. The matrix is printed as a table.

#include "download/MediaFileName.h"
#include "download/SchedulerRules.h"
#include "download/TrackDownload.h"
#include "extract/RowStates.h"
#include "support/FaultServer.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace zd {
namespace {

using test::FaultResponse;
using test::FaultServer;
using test::TempFolder;

const std::string body = test::mediaBytes(300000, 7);
const std::string goodEarlierCopy = "a good copy from an earlier run";

FaultResponse respond(int32_t status, std::string reason, std::string content) {
    FaultResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.body = std::move(content);
    return response;
}

struct Fault {
    const char* behaviour;
    std::function<FaultResponse(FaultServer&)> script;
    bool completes; // the track ends "下载完成" with the whole body in place
    bool watchdog = false;
    std::string trackName = "track";
};

// A watchdog that looks every 200 ms, as the window's would at its own period.
class Watchdog {
public:
    Watchdog(const std::atomic<int64_t>& bytes, const CancelFlag& cancel)
        : thread_([this, &bytes, cancel] {
              std::optional<int64_t> previous;
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  const int64_t now = bytes.load();
                  if (now > 0 && watchdogTrips(rowState::downloading, now, previous))
                      cancel->store(true);
                  previous = now;
              }
          }) {}
    ~Watchdog() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Result {
    Text rowState;
    std::string files;
};

Result runFault(const Fault& fault, std::string* savedBytes, std::string* earlierCopyAfter) {
    FaultServer server;
    server.route("/media.mp4", fault.script(server));
    TempFolder folder;
    const std::filesystem::path target = folder.path() / cp936ToUtf8(mediaFileName(utf8ToCp936(fault.trackName)));
    std::ofstream(target, std::ios::binary) << goodEarlierCopy;

    std::atomic<int64_t> bytes{0};
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    DownloadOutcome outcome;
    {
        std::optional<Watchdog> watchdog;
        if (fault.watchdog)
            watchdog.emplace(bytes, cancel);
        const DownloadJob job{server.address("/media.mp4"), "http://site.example/", utf8ToCp936(fault.trackName),
                              folder.folderText()};
        outcome = downloadTrack(
            job, [&](int32_t, const int64_t&, const int64_t& done, const int64_t&) { bytes.store(done); }, cancel,
            /*stallTimeoutSeconds=*/2);
    }
    server.release();

    Result result;
    result.rowState = outcome.ok ? rowState::finished : rowState::failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        result.files.append(result.files.empty() ? "" : ",").append(entry.path().filename().string());
    *savedBytes = outcome.ok ? test::readWholeFile(target) : std::string();
    *earlierCopyAfter = test::readWholeFile(target);
    return result;
}

FaultResponse healthy(FaultServer&) {
    return respond(200, "OK", body);
}

TEST(FaultMatrix, EveryServerBehaviourEndsAsAUserCanTrust) {
    const std::string longName = [] {
        std::string name;
        for (int i = 0; i < 300; ++i)
            name += "歌";
        return name;
    }();
    const std::vector<Fault> faults = {
        {"healthy 200", healthy, true},
        {"healthy 206 for bytes=0-",
         [](FaultServer&) {
             FaultResponse r = respond(206, "Partial Content", body);
             r.headers = {
                 {"Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size())}};
             return r;
         },
         true},
        {"chunked without length",
         [](FaultServer&) {
             FaultResponse r = respond(200, "OK", body);
             r.chunked = true;
             return r;
         },
         true},
        {"header names in small letters",
         [](FaultServer&) {
             FaultResponse r = respond(200, "OK", body);
             r.omitLength = true;
             r.headers = {{"content-length", std::to_string(body.size())}, {"content-type", "video/mp4"}};
             return r;
         },
         true},
        {"redirect to the media",
         [](FaultServer& server) {
             server.route("/real.mp4", respond(200, "OK", body));
             FaultResponse r = respond(302, "Found", "");
             r.headers = {{"Location", server.address("/real.mp4")}};
             return r;
         },
         true},
        {"redirect loop",
         [](FaultServer& server) {
             FaultResponse r = respond(302, "Found", "");
             r.headers = {{"Location", server.address("/media.mp4")}};
             return r;
         },
         false},
        {"reset after half the body",
         [](FaultServer&) {
             FaultResponse r = respond(200, "OK", body);
             r.closeAfter = static_cast<int64_t>(body.size() / 2);
             r.resetOnClose = true;
             return r;
         },
         false},
        {"Content-Length larger than the body",
         [](FaultServer&) {
             FaultResponse r = respond(200, "OK", body);
             r.announcedLength = static_cast<int64_t>(body.size()) + 1000;
             r.closeAfter = static_cast<int64_t>(body.size());
             return r;
         },
         false},
        {"404 with an HTML body", [](FaultServer&) { return respond(404, "Not Found", "<html>404</html>"); }, false},
        {"403 with an HTML body", [](FaultServer&) { return respond(403, "Forbidden", "<html>403</html>"); }, false},
        {"500 with an HTML body", [](FaultServer&) { return respond(500, "Server Error", "<html>500</html>"); }, false},
        {"stalled mid-way, watchdog on",
         [](FaultServer&) {
             FaultResponse r = respond(200, "OK", body);
             r.stallAfter = 100000;
             return r;
         },
         false, true},
        {"stalled mid-way, watchdog off (stall time-out)",
         [](FaultServer&) {
             FaultResponse r = respond(200, "OK", body);
             r.stallAfter = 100000;
             return r;
         },
         false},
        {"accepts and never answers",
         [](FaultServer&) {
             FaultResponse r = respond(200, "OK", body);
             r.neverAnswer = true;
             return r;
         },
         false},
        {"track name of 300 Chinese characters", healthy, true, false, longName},
        {"track name with \"/\" and \"..\"", healthy, true, false, "../../x/..//y"},
    };

    std::printf("\n%-48s | %-8s | %-8s | %s\n", "media server behaviour", "expected", "row", "files left");
    for (const Fault& fault : faults) {
        std::string saved, earlier;
        const Result result = runFault(fault, &saved, &earlier);
        const Text expected = fault.completes ? rowState::finished : rowState::failed;
        std::printf("%-48s | %-8s | %-8s | %s\n", fault.behaviour, cp936ToUtf8(expected).c_str(),
                    cp936ToUtf8(result.rowState).c_str(), result.files.c_str());
        EXPECT_EQ(result.rowState, expected) << fault.behaviour;
        EXPECT_EQ(result.files.find(".part"), std::string::npos) << fault.behaviour << ": a partial file was left";
        if (fault.completes)
            EXPECT_EQ(saved, body) << fault.behaviour;
        else
            EXPECT_EQ(earlier, goodEarlierCopy) << fault.behaviour << ": the earlier copy was touched";
    }
}

TEST(FaultMatrix, RefusedConnectionAndUnwritableFolder) {
    int port = 0;
    {
        FaultServer closed;
        port = closed.port();
    }
    TempFolder folder;
    EXPECT_FALSE(downloadTrack(
                     {"http://127.0.0.1:" + std::to_string(port) + "/m.mp4", "http://s/", "t", folder.folderText()}, {})
                     .ok);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    // A regular file where the folder should be: not even root can create the folder.
    FaultServer server;
    server.route("/m.mp4", respond(200, "OK", body));
    std::ofstream(folder.path() / "file") << "x";
    EXPECT_FALSE(downloadTrack({server.address("/m.mp4"), "http://s/", "t", folder.folderText() + "file/sub/"}, {}).ok);
    EXPECT_TRUE(server.requests().empty());
}

TEST(FaultMatrix, AFullDiskFailsTheTrackAndRemovesThePartialFile) {
    FaultServer server;
    server.route("/m.mp4", respond(200, "OK", body));
    TempFolder folder;
    std::ofstream(folder.path() / "t.mp4", std::ios::binary) << goodEarlierCopy;

    // A file-size limit makes writes beyond it fail as on a full disk.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const DownloadOutcome outcome =
        downloadTrack({server.address("/m.mp4"), "http://s/", "t", folder.folderText()}, {});
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.mp4.part"));
    EXPECT_EQ(test::readWholeFile(folder.path() / "t.mp4"), goodEarlierCopy);
}

} // namespace
} // namespace zd
