// How a download ends against a media server that misbehaves in every way we
// know of: the row's final state, the files left in the save folder (nothing
// that looks complete unless it is, a partial file only ever holding the
// start of the media, and a good earlier copy never destroyed), and no crash
// or hang. The matrices are printed as tables. Retries happen without their
// back-off pauses here; the pauses asked for are recorded instead.

#include "download/MediaFileName.h"
#include "download/RetryRules.h"
#include "download/SchedulerRules.h"
#include "download/TrackDownload.h"
#include "extract/RowState.h"
#include "support/FaultServer.h"
#include "support/MediaJob.h"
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

// 300000 bytes from seed 7. runFault checks any partial file left behind against the start of this
// body.
const std::string body = test::mediaBytes(300000, 7);
// This is placed at the target path before each run, so a failed download can be seen to leave it
// unchanged.
const std::string goodEarlierCopy = "a good copy from an earlier run";

FaultResponse respond(int32_t status, std::string reason, std::string content) {
    FaultResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.body = std::move(content);
    return response;
}

// One row of the matrix. script is called with the server, so it can add routes, such as a
// redirect target, before returning the answer for /media.mp4.
struct Fault {
    const char* behaviour;
    std::function<FaultResponse(FaultServer&)> script;
    bool completes; // the track ends "下载完成" with the whole body in place
    bool watchdog = false;
    // The name is given in UTF-8. runFault converts it to CP936 for the job, and the file name
    // back to UTF-8 for the filesystem.
    std::string trackName = "track";
};

// A watchdog that looks every 200 ms, as the window's would at its own period.
class Watchdog {
public:
    // The thread compares the byte count with the previous look and sets the shared cancel flag
    // when watchdogTrips says it stalled. A count of 0 is never judged, so a download that has
    // sent nothing yet is not cancelled by it. The cancel flag is captured by value, keeping its
    // shared state alive in the thread.
    Watchdog(const std::atomic<int64_t>& bytes, const CancelFlag& cancel)
        : thread_([this, &bytes, cancel] {
              std::optional<int64_t> previous;
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  const int64_t now = bytes.load();
                  if (now > 0 && watchdogTrips(RowState::downloading, now, previous))
                      cancel->store(true);
                  previous = now;
              }
          }) {}
    // The loop may sleep up to 200 ms more before it sees stop_, so destruction can take that
    // long.
    ~Watchdog() {
        stop_.store(true);
        thread_.join();
    }

private:
    // stop_ is declared before thread_, so it is constructed before the thread starts reading it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Hooks that record the retries instead of waiting for them.
struct RetryLog {
    // The seconds each retry asked to pause, in order. The hook returns true without sleeping, so
    // the download goes on at once.
    std::vector<int32_t> waits;
    std::vector<std::string> notices; // UTF-8
    DownloadHooks hooks() {
        DownloadHooks hooks;
        hooks.wait = [this](int32_t seconds) {
            waits.push_back(seconds);
            return true;
        };
        hooks.notice = [this](const Text& notice) { notices.push_back(cp936ToUtf8(notice)); };
        return hooks;
    }
};

struct Result {
    RowState rowState = RowState::waiting;
    std::string files;
};

// Serves the fault at /media.mp4 and puts goodEarlierCopy at the track's target path. It then runs
// one download with a 2 s stall time-out, lists the folder and reads the target back. savedBytes
// stays empty on failure, so only a completed download is compared with body.
Result runFault(const Fault& fault, std::string* savedBytes, std::string* earlierCopyAfter) {
    FaultServer server;
    server.route("/media.mp4", fault.script(server));
    TempFolder folder;
    // The name is built as the download builds it: mediaFileName of the CP936 name. For
    // ../../x/..//y it stays one component inside the folder.
    const std::filesystem::path target = folder.path() / cp936ToUtf8(mediaFileName(utf8ToCp936(fault.trackName)));
    std::ofstream(target, std::ios::binary) << goodEarlierCopy;

    std::atomic<int64_t> bytes{0};
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    DownloadOutcome outcome;
    {
        std::optional<Watchdog> watchdog;
        if (fault.watchdog)
            watchdog.emplace(bytes, cancel);
        const DownloadJob job = test::mediaJob(server.address("/media.mp4"), "http://site.example/",
                                               utf8ToCp936(fault.trackName), folder.folderText());
        RetryLog retries;
        outcome = downloadTrack(
            job, [&](int32_t, const int64_t&, const int64_t& done, const int64_t&) { bytes.store(done); }, cancel,
            /*stallTimeoutSeconds=*/2, retries.hooks());
    }
    server.release();

    Result result;
    result.rowState = outcome.ok ? RowState::complete : RowState::failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        result.files.append(result.files.empty() ? "" : ",").append(entry.path().filename().string());
    *savedBytes = outcome.ok ? test::readWholeFile(target) : std::string();
    *earlierCopyAfter = test::readWholeFile(target);
    // A .part file may stay after a failure. Whatever its length n, it must equal the first n
    // bytes of body.
    const std::filesystem::path part = target.string() + ".part";
    if (std::filesystem::exists(part)) {
        const std::string partial = test::readWholeFile(part);
        EXPECT_EQ(partial, body.substr(0, partial.size()))
            << fault.behaviour << ": the partial file is not the media's start";
    }
    return result;
}

FaultResponse healthy(FaultServer&) {
    return respond(200, "OK", body);
}

TEST(FaultMatrix, EveryServerBehaviourEndsAsAUserCanTrust) {
    // 300 characters, far over the file-name byte limit, so the name must be cut to fit.
    const std::string longName = [] {
        std::string name;
        for (int i = 0; i < 300; ++i)
            name += "歌";
        return name;
    }();
    // Expected ends: the redirect loop, the reset, the short body, the error statuses, both stalls
    // and the silent server fail with the earlier copy unchanged. Every other row completes with
    // body saved.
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
             // The length and type arrive only under header names in small letters.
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
             // The connection is reset after 150000 of the 300000 bytes.
             r.closeAfter = static_cast<int64_t>(body.size() / 2);
             r.resetOnClose = true;
             return r;
         },
         false},
        {"Content-Length larger than the body",
         [](FaultServer&) {
             FaultResponse r = respond(200, "OK", body);
             // 301000 bytes are announced, but the connection closes after 300000.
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
             // 100000 bytes are sent, then nothing more. Here the watchdog cancels; in the next
             // row the 2 s stall time-out ends the download.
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

    // Each fault prints one row: what was expected, what the row ended as, and the files left in
    // the folder.
    std::printf("\n%-48s | %-8s | %-8s | %s\n", "media server behaviour", "expected", "row", "files left");
    for (const Fault& fault : faults) {
        std::string saved, earlier;
        const Result result = runFault(fault, &saved, &earlier);
        const RowState expected = fault.completes ? RowState::complete : RowState::failed;
        const auto word = [](RowState state) { return state == RowState::complete ? "complete" : "failed"; };
        std::printf("%-48s | %-8s | %-8s | %s\n", fault.behaviour, word(expected), word(result.rowState),
                    result.files.c_str());
        EXPECT_EQ(result.rowState, expected) << fault.behaviour;
        // A completed run must hold exactly body. A failed one must leave the earlier copy's
        // bytes.
        if (fault.completes)
            EXPECT_EQ(saved, body) << fault.behaviour;
        else
            EXPECT_EQ(earlier, goodEarlierCopy) << fault.behaviour << ": the earlier copy was touched";
    }
}

// The port comes from a server destroyed at once, so nothing listens and each connection is
// refused. Pauses of 2, 4 and 8 s make four attempts; then a fresh link is asked for and the
// folder stays empty.
TEST(FaultMatrix, RefusedConnectionAndUnwritableFolder) {
    int port = 0;
    {
        FaultServer closed;
        port = closed.port();
    }
    TempFolder folder;
    RetryLog retries;
    const DownloadOutcome refused = downloadTrack(
        test::mediaJob("http://127.0.0.1:" + std::to_string(port) + "/m.mp4", "http://s/", "t", folder.folderText()),
        {}, {}, 30, retries.hooks());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(retries.waits, (std::vector<int32_t>{2, 4, 8}));
    EXPECT_TRUE(refused.wantsFreshLink);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    // A regular file where the folder should be: not even root can create the folder.
    FaultServer server;
    server.route("/m.mp4", respond(200, "OK", body));
    // folder/file/sub/ cannot be made below a regular file, so the download fails before any
    // request reaches the server.
    std::ofstream(folder.path() / "file") << "x";
    EXPECT_FALSE(
        downloadTrack(test::mediaJob(server.address("/m.mp4"), "http://s/", "t", folder.folderText() + "file/sub/"), {})
            .ok);
    EXPECT_TRUE(server.requests().empty());
}

// With RLIMIT_FSIZE at 64 KiB and SIGXFSZ ignored, a write past 65536 bytes fails instead of
// killing the process. The 300000-byte body crosses that limit. Both the limit and the handler are
// restored right after the download, so later tests run unlimited.
TEST(FaultMatrix, AFullDiskFailsTheTrackAtOnceAndKeepsTheEarlierCopy) {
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
    RetryLog retries;
    const DownloadOutcome outcome = downloadTrack(
        test::mediaJob(server.address("/m.mp4"), "http://s/", "t", folder.folderText()), {}, {}, 30, retries.hooks());
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    // A failed write is final: no pause, no fresh link, and t.mp4 keeps its earlier bytes.
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.wantsFreshLink);
    EXPECT_TRUE(retries.waits.empty()) << "a full disk is no reason to try again";
    EXPECT_EQ(test::readWholeFile(folder.path() / "t.mp4"), goodEarlierCopy);
}

FaultResponse withHeaders(FaultResponse response, std::vector<std::pair<std::string, std::string>> headers) {
    response.headers = std::move(headers);
    return response;
}

FaultResponse cutShort(FaultResponse response, int64_t after) {
    // A FIN, not a reset: every byte sent reaches the client, so the next request's range is exact.
    response.announcedLength = static_cast<int64_t>(response.body.size());
    response.closeAfter = after;
    return response;
}

// servesRanges lets the server answer Range requests, which the continuation cases depend on.
FaultResponse ranged(std::string content) {
    FaultResponse response = respond(200, "OK", std::move(content));
    response.servesRanges = true;
    return response;
}

// The request's Range value; the site's headers are sent without a blank after the colon.
std::string rangeOf(const test::FaultRequest& request) {
    // Eight is the length of \r\nRange:. The value runs to the next CRLF, searched from at + 2 to
    // pass the CRLF before Range. For \r\nRange:bytes=0-\r\n the result is bytes=0-.
    const size_t at = request.head.find("\r\nRange:");
    return at == std::string::npos ? std::string()
                                   : request.head.substr(at + 8, request.head.find("\r\n", at + 2) - at - 8);
}

struct Attempted {
    DownloadOutcome outcome;
    RetryLog retries;
    std::vector<test::FaultRequest> requests;
    std::string file; // the track's file afterwards ("" when there is none)
};

// stallSeconds: short so that stalls end soon; a test whose server is slow to start
// answering (a large body on a busy machine) gives it longer.
Attempted download(FaultServer& server, const TempFolder& folder, bool skipExisting = false, int32_t stallSeconds = 2) {
    // Runs one job for t with no progress callback and no cancel flag. It then collects the
    // requests the server saw and the file's bytes.
    Attempted attempted;
    DownloadJob job = test::mediaJob(server.address("/m.mp4"), "http://s/", "t", folder.folderText());
    job.skipExisting = skipExisting;
    attempted.outcome = downloadTrack(job, {}, {}, stallSeconds, attempted.retries.hooks());
    server.release();
    attempted.requests = server.requests();
    attempted.file = test::readWholeFile(folder.path() / "t.mp4");
    return attempted;
}

TEST(FaultMatrix, FailuresThatMayPassAreRetriedAndTheDownloadCompletes) {
    // Cut before progressBytes have arrived: the first attempt made no progress.
    const int64_t early = progressBytes / 2;
    struct Case {
        const char* behaviour;
        FaultResponse first;
        int32_t wait; // the pause asked for before the second attempt
        const char* notice;
    };
    FaultResponse stalled = ranged(body);
    stalled.stallAfter = early;
    FaultResponse silent = respond(200, "OK", body);
    silent.neverAnswer = true;
    FaultResponse reset = respond(200, "OK", body);
    reset.closeAfter = early;
    reset.resetOnClose = true;
    // The first answer fails once and the second serves body. Each case makes one 2 s pause,
    // except Retry-After: 7 is used as sent, and 600 is capped at 60. The notice names attempt 2
    // of 4.
    const std::vector<Case> cases = {
        {"connection reset mid-body", reset, 2, "连接被重置，2 秒后重试 (2/4)"},
        {"body cut short", cutShort(ranged(body), early), 2, "数据不完整，2 秒后重试 (2/4)"},
        {"stalled mid-body", stalled, 2, "长时间没有收到数据，2 秒后重试 (2/4)"},
        {"accepts and never answers", silent, 2, "长时间没有收到数据，2 秒后重试 (2/4)"},
        {"408", respond(408, "Request Timeout", ""), 2, "服务器返回 HTTP 408，2 秒后重试 (2/4)"},
        {"429 with Retry-After: 7", withHeaders(respond(429, "Too Many Requests", ""), {{"Retry-After", "7"}}), 7,
         "服务器返回 HTTP 429，7 秒后重试 (2/4)"},
        {"503 with Retry-After: 600 (capped)",
         withHeaders(respond(503, "Service Unavailable", ""), {{"Retry-After", "600"}}), 60,
         "服务器返回 HTTP 503，60 秒后重试 (2/4)"},
        {"500", respond(500, "Server Error", ""), 2, "服务器返回 HTTP 500，2 秒后重试 (2/4)"},
        {"502", respond(502, "Bad Gateway", ""), 2, "服务器返回 HTTP 502，2 秒后重试 (2/4)"},
        {"504", respond(504, "Gateway Timeout", ""), 2, "服务器返回 HTTP 504，2 秒后重试 (2/4)"},
    };
    std::printf("\n%-36s | %-6s | %s\n", "first answer, then a good one", "waited", "notice");
    for (const Case& c : cases) {
        FaultServer server;
        server.routeSequence("/m.mp4", {c.first, ranged(body)});
        TempFolder folder;
        const Attempted a = download(server, folder);
        std::printf("%-36s | %-6s | %s\n", c.behaviour,
                    a.retries.waits.empty() ? "-" : std::to_string(a.retries.waits[0]).c_str(),
                    a.retries.notices.empty() ? "-" : a.retries.notices[0].c_str());
        EXPECT_TRUE(a.outcome.ok) << c.behaviour;
        EXPECT_EQ(a.file, body) << c.behaviour;
        EXPECT_EQ(a.retries.waits, std::vector<int32_t>{c.wait}) << c.behaviour;
        EXPECT_EQ(a.retries.notices, std::vector<std::string>{c.notice}) << c.behaviour;
        // A completed track leaves no .part behind.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.mp4.part")) << c.behaviour;
    }
}

// A 503 on every request gives 4 requests, pauses of 2, 4 and 8, then wantsFreshLink.
TEST(FaultMatrix, AFailureThatPersistsUsesEveryAttemptThenAsksForAFreshLink) {
    FaultServer server;
    server.route("/m.mp4", respond(503, "Service Unavailable", ""));
    TempFolder folder;
    const Attempted a = download(server, folder);
    EXPECT_FALSE(a.outcome.ok);
    EXPECT_EQ(a.requests.size(), 4u);
    EXPECT_EQ(a.retries.waits, (std::vector<int32_t>{2, 4, 8}));
    EXPECT_TRUE(a.outcome.wantsFreshLink);

    // Statuses that say the link itself is bad go for a fresh one at once.
    for (int32_t status : {401, 403, 404, 410}) {
        // 401, 403, 404 and 410 end after a single request, with the status in the reason.
        FaultServer refusing;
        refusing.route("/m.mp4", respond(status, "No", "<html>no</html>"));
        const Attempted r = download(refusing, folder);
        EXPECT_EQ(r.requests.size(), 1u) << status;
        EXPECT_TRUE(r.outcome.wantsFreshLink) << status;
        EXPECT_EQ(cp936ToUtf8(r.outcome.reason), "服务器返回 HTTP " + std::to_string(status));
    }
}

// Only attempts that kept progressBytes more in the partial file are free: they are
// retried after a second, however many there are, while attempts that brought less
// (a server that sends a byte and cuts) use up the four as before.
TEST(FaultMatrix, AttemptsWithProgressUseUpNoAttempt) {
    const std::string media = test::mediaBytes(500000, 3);
    // progress stops 5000 bytes past the progress threshold; little stops one byte short of it.
    const FaultResponse progress = cutShort(ranged(media), progressBytes + 5000);
    const FaultResponse little = cutShort(ranged(media), progressBytes - 1);
    const FaultResponse oneByte = cutShort(ranged(media), 1);
    // In the second case the pauses run 2, 1, 4, 1, 8. Only the little cuts advance the counted
    // ladder, and each progress cut between them pauses 1 s without using a step. In the last
    // case, one 1 s pause is followed by the full 2, 4, 8 ladder, making five requests.
    const struct {
        const char* behaviour;
        std::vector<FaultResponse> answers; // the last one stays
        bool completes;
        std::vector<int32_t> waits;
    } cases[] = {
        {"five cuts with progress, then the rest",
         {progress, progress, progress, progress, progress, ranged(media)},
         true,
         {1, 1, 1, 1, 1}},
        {"cuts without progress between cuts with",
         {little, progress, little, progress, little, ranged(media)},
         true,
         {2, 1, 4, 1, 8}},
        {"a byte, then a cut, for ever", {oneByte}, false, {2, 4, 8}},
        {"progress once, then a byte and a cut for ever", {progress, oneByte}, false, {1, 2, 4, 8}},
    };
    for (const auto& c : cases) {
        FaultServer server;
        server.routeSequence("/m.mp4", c.answers);
        TempFolder folder;
        const Attempted a = download(server, folder);
        EXPECT_EQ(a.outcome.ok, c.completes) << c.behaviour;
        EXPECT_EQ(a.outcome.wantsFreshLink, !c.completes) << c.behaviour;
        EXPECT_EQ(a.retries.waits, c.waits) << c.behaviour;
        // Each pause is followed by one more request, hence waits plus one.
        EXPECT_EQ(a.requests.size(), c.waits.size() + 1) << c.behaviour;
        if (c.completes) {
            EXPECT_EQ(a.file, media) << c.behaviour;
        }
        ASSERT_FALSE(a.retries.notices.empty()) << c.behaviour;
        // The first notice depends on whether the first pause was the 1 s continuation or the
        // first counted retry.
        EXPECT_EQ(a.retries.notices[0], c.waits[0] == 1 ? "数据不完整，1 秒后继续下载" : "数据不完整，2 秒后重试 (2/4)")
            << c.behaviour;
    }
}

TEST(FaultMatrix, AnInterruptedBodyContinuesFromThePartialFile) {
    // 180000, that is 60 % of the 300000 bytes.
    const int64_t sixty = static_cast<int64_t>(body.size() * 6 / 10);
    FaultServer server;
    server.routeSequence("/m.mp4", {cutShort(withHeaders(ranged(body), {{"ETag", "\"v1\""}}), sixty),
                                    withHeaders(ranged(body), {{"ETag", "\"v1\""}})});
    TempFolder folder;
    const Attempted a = download(server, folder);
    ASSERT_TRUE(a.outcome.ok);
    EXPECT_EQ(a.file, body);
    ASSERT_EQ(a.requests.size(), 2u);
    EXPECT_EQ(rangeOf(a.requests[0]), "bytes=0-");
    EXPECT_EQ(rangeOf(a.requests[1]), "bytes=" + std::to_string(sixty) + "-");
    // The second request continues at byte 180000, with If-Range carrying the first answer's ETag.
    EXPECT_NE(a.requests[1].head.find("If-Range:\"v1\""), std::string::npos);
    // The server counts a piece once send() returns, which may come after the client has it all.
    for (int i = 0; i < 3000 && server.bodyBytesSent() < static_cast<int64_t>(body.size()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Checked only once the server's count has settled: no byte of body was sent twice.
    EXPECT_EQ(server.bodyBytesSent(), static_cast<int64_t>(body.size())) << "each byte is sent once";
}

TEST(FaultMatrix, AContinuationThatDoesNotFitStartsTheFileAgain) {
    const int64_t sixty = static_cast<int64_t>(body.size() * 6 / 10);
    const std::string changed = test::mediaBytes(body.size() + 5000, 9);
    struct Case {
        const char* behaviour;
        std::vector<FaultResponse> answers;
        std::string media; // what the file ends up holding
        size_t requests;
    };
    // In the changed-total case the range answer for a larger media is not used. A third request
    // then starts again from byte 0.
    const std::vector<Case> cases = {
        // The range request is answered with the whole media: it is written from its start.
        {"server ignores Range (200)", {cutShort(ranged(body), sixty), respond(200, "OK", body)}, body, 2},
        // The media now has another size: what the partial file holds is of no use.
        {"the total changed", {cutShort(ranged(body), sixty), ranged(changed)}, changed, 3},
        // A validator that no longer matches: the server sends the new media whole.
        {"If-Range no longer matches",
         {cutShort(withHeaders(ranged(body), {{"ETag", "\"v1\""}}), sixty),
          withHeaders(respond(200, "OK", changed), {{"ETag", "\"v2\""}})},
         changed,
         2},
    };
    for (const Case& c : cases) {
        FaultServer server;
        server.routeSequence("/m.mp4", c.answers);
        TempFolder folder;
        const Attempted a = download(server, folder);
        EXPECT_TRUE(a.outcome.ok) << c.behaviour;
        EXPECT_EQ(a.file, c.media) << c.behaviour;
        EXPECT_EQ(a.requests.size(), c.requests) << c.behaviour;
        // Only the changed-total case makes a third request, and it must ask from byte 0.
        if (a.requests.size() == 3) {
            EXPECT_EQ(rangeOf(a.requests[2]), "bytes=0-") << c.behaviour;
        }
    }
}

// A 200 that is a web page is refused, whether by its Content-Type or by a leading <!DOCTYPE or
// <HTML>, even after a CRLF. The track fails wanting a fresh link, the earlier copy stays, and no
// .part is left.
TEST(FaultMatrix, AWebPageIsNeverSavedAsATrack) {
    const std::vector<std::pair<const char*, FaultResponse>> cases = {
        {"Content-Type text/html",
         withHeaders(respond(200, "OK", "<p>please log in</p>"), {{"Content-Type", "text/html; charset=utf-8"}})},
        {"no type, <!DOCTYPE", respond(200, "OK", "\r\n<!DOCTYPE html><html><body>expired</body></html>")},
        {"no type, <HTML>", respond(200, "OK", "<HTML><body>expired</body></HTML>")},
    };
    for (const auto& [behaviour, answer] : cases) {
        FaultServer server;
        server.route("/m.mp4", answer);
        TempFolder folder;
        std::ofstream(folder.path() / "t.mp4", std::ios::binary) << goodEarlierCopy;
        const Attempted a = download(server, folder);
        EXPECT_FALSE(a.outcome.ok) << behaviour;
        EXPECT_EQ(cp936ToUtf8(a.outcome.reason), "服务器返回了网页而不是媒体文件") << behaviour;
        EXPECT_TRUE(a.outcome.wantsFreshLink) << behaviour;
        EXPECT_EQ(a.file, goodEarlierCopy) << behaviour;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.mp4.part")) << behaviour;
    }
}

TEST(FaultMatrix, AFileAlreadyThereAtTheMediasSizeIsNotDownloadedAgain) {
    // Large enough that the socket buffers cannot hold it: a body that was not
    // read stays mostly unsent.
    const std::string large = test::mediaBytes(32u << 20, 3);
    // Same size but other bytes: the file is kept as it is, so size alone decides the skip. The
    // stale .part is removed, and the server sent under half of the 32 MiB body.
    const std::string sameSizeOtherBytes = test::mediaBytes(large.size(), 4);
    {
        FaultServer server;
        server.route("/m.mp4", ranged(large));
        TempFolder folder;
        std::ofstream(folder.path() / "t.mp4", std::ios::binary) << sameSizeOtherBytes;
        std::ofstream(folder.path() / "t.mp4.part", std::ios::binary) << "stale";
        const Attempted a = download(server, folder, /*skipExisting=*/true, /*stallSeconds=*/60);
        EXPECT_TRUE(a.outcome.ok);
        EXPECT_TRUE(a.outcome.skipped);
        EXPECT_EQ(a.file, sameSizeOtherBytes) << "the file there was left alone";
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.mp4.part"));
        EXPECT_LT(server.bodyBytesSent(), static_cast<int64_t>(large.size() / 2));
    }
    {
        // Another size: replaced, through the partial file.
        FaultServer server;
        // A file of another size is replaced by the downloaded media.
        server.route("/m.mp4", ranged(body));
        TempFolder folder;
        std::ofstream(folder.path() / "t.mp4", std::ios::binary) << goodEarlierCopy;
        const Attempted a = download(server, folder, /*skipExisting=*/true);
        EXPECT_TRUE(a.outcome.ok);
        EXPECT_FALSE(a.outcome.skipped);
        EXPECT_EQ(a.file, body);
    }
}

} // namespace
} // namespace zd
