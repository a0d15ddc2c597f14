#include "transfer/HttpTransfer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CurlEnvironment.h"
#include "support/FaultServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "text/Codec.h"
#include "transfer/CookieHelpers.h"
#include "transfer/RateBudget.h"

namespace zd {
namespace {

namespace fs = std::filesystem;
using test::FaultResponse;
using test::FaultServer;
using test::TempFolder;

struct Report {
    int32_t tag;
    int64_t total;
    int64_t done;
    int64_t elapsed;
    std::thread::id thread;
};

// Collects a routine's reports; an optional hook runs on the watcher thread after each.
class ReportLog {
public:
    TransferProgressRoutine routine(std::function<void()> hook = {}) {
        return [this, hook](int32_t tag, const int64_t& total, const int64_t& done, const int64_t& elapsed) {
            {
                std::lock_guard lock(mutex_);
                reports_.push_back({tag, total, done, elapsed, std::this_thread::get_id()});
            }
            if (hook)
                hook();
        };
    }
    std::vector<Report> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

// Bytes of every value, zeros included, in a pattern that shows shifts and gaps.
Bytes patternBytes(size_t size) {
    Bytes bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> headLines(const std::string& head) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(head.substr(start, end - start));
    return lines;
}

FaultResponse withBody(Bytes body) {
    FaultResponse response;
    response.body = std::move(body);
    return response;
}

// The reports of a successful receive: increasing counts on the watcher thread, then one
// last report with done = total = size and elapsed = the previous report's + 50.
void expectSuccessReports(const std::vector<Report>& reports, int64_t size, int64_t progressTotal, int32_t tag) {
    ASSERT_FALSE(reports.empty());
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].total, progressTotal);
        EXPECT_GT(reports[i].done, i == 0 ? 0 : reports[i - 1].done);
        EXPECT_LE(reports[i].done, size);
    }
    const Report& last = reports.back();
    EXPECT_EQ(last.total, size);
    EXPECT_EQ(last.done, size);
    EXPECT_EQ(last.elapsed, reports.size() > 1 ? reports[reports.size() - 2].elapsed + 50 : 0);
    for (const Report& report : reports) {
        EXPECT_EQ(report.tag, tag);
        EXPECT_NE(report.thread, std::this_thread::get_id());
    }
}

class HttpTransferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.running()); }

    // open, send and receive into the temporary folder; false when any step fails.
    bool download(HttpTransfer& transfer, const std::string& address, const Text& fileName, ReportLog* log = nullptr,
                  std::function<void()> hook = {}) {
        if (!transfer.open("GET", address) || !transfer.send())
            return false;
        fs::path folder = folder_.path();
        return transfer.receiveToFile(folder, fileName, log ? log->routine(std::move(hook)) : nullptr, 123);
    }

    FaultServer server_;
    TempFolder folder_;
};

TEST_F(HttpTransferTest, RequestCarriesExactlyTheCallersHeaderLines) {
    server_.route("/media", withBody("x"));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server_.port());

    HttpTransfer plain;
    ASSERT_TRUE(plain.open("get", server_.address("/media?Id=AbC")));
    EXPECT_TRUE(plain.addHeader("Range", "bytes=0-"));
    EXPECT_TRUE(plain.addHeader("Referer", " http://site.example/"));
    EXPECT_TRUE(plain.addHeader("range", "bytes=5-")); // a name added again replaces its line
    EXPECT_FALSE(plain.addHeader("X-Evil", "a\r\nInjected: 1"));
    ASSERT_TRUE(plain.send());

    // The system's five headers, Accept among them, go out as given.
    HttpTransfer five;
    ASSERT_TRUE(five.open("GET", server_.address("/media")));
    for (const auto& [name, value] : {std::pair<Text, Text>{"Connection", "keep-alive"},
                                      {"Range", "bytes=0-"},
                                      {"Accept", "*/*"},
                                      {"Referer", "http://site.example/"},
                                      {"User-Agent", " Mozilla/5.0 (iPad)"}})
        EXPECT_TRUE(five.addHeader(name, value));
    ASSERT_TRUE(five.send());

    ASSERT_TRUE(server_.waitForRequests(2));
    const auto requests = server_.requests();
    const std::vector<std::string> plainLines = headLines(requests[0].head);
    const std::vector<std::string> fiveLines = headLines(requests[1].head);
    EXPECT_EQ(plainLines[0], "GET /media?Id=AbC HTTP/1.1");
    // No User-Agent, Accept or Accept-Encoding of the stack's own.
    EXPECT_EQ(std::multiset<std::string>(plainLines.begin() + 1, plainLines.end()),
              (std::multiset<std::string>{host, "range:bytes=5-", "Referer: http://site.example/"}));
    EXPECT_EQ(std::multiset<std::string>(fiveLines.begin() + 1, fiveLines.end()),
              (std::multiset<std::string>{host, "Connection:keep-alive", "Range:bytes=0-", "Accept:*/*",
                                          "Referer:http://site.example/", "User-Agent: Mozilla/5.0 (iPad)"}));
}

TEST_F(HttpTransferTest, TheAddressGoesOutAsWritten) {
    const std::string port = std::to_string(server_.port());
    const std::pair<std::string, std::string> cases[] = {
        // Scheme and host in any case, the path's case, blanks encoded, "%" and the query as written.
        {"HTTP://127.0.0.1:" + port + "/Dir/A b.mp4?Q=%2F&x=Y#F", "GET /Dir/A%20b.mp4?Q=%2F&x=Y HTTP/1.1"},
        {"127.0.0.1:" + port + "/plain", "GET /plain HTTP/1.1"},
        {"http://127.0.0.1:" + port, "GET / HTTP/1.1"},
        // A code-page-936 path goes out as UTF-8.
        {"http://127.0.0.1:" + port + "/\xD2\xF4.mp4", "GET /%E9%9F%B3.mp4 HTTP/1.1"},
        {"http://127.0.0.1:" + port + "/a/../b", "GET /b HTTP/1.1"},
        // A query before any "/" is part of the host, whose port is read up to it.
        {"http://127.0.0.1:" + port + "?q=1", "GET / HTTP/1.1"},
    };
    for (const auto& [address, line] : cases) {
        HttpTransfer transfer;
        ASSERT_TRUE(transfer.open("GET", address)) << address;
        EXPECT_TRUE(transfer.send()) << address;
    }
    ASSERT_TRUE(server_.waitForRequests(std::size(cases)));
    const auto requests = server_.requests();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<std::string> lines = headLines(requests[i].head);
        EXPECT_EQ(lines[0], cases[i].second) << cases[i].first;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Host: 127.0.0.1:" + port), 1) << cases[i].first;
    }
}

TEST_F(HttpTransferTest, BodyStreamsToTheFileWithReportsFromTheWatcher) {
    const Bytes body = patternBytes(3 * 1024 * 1024 + 17);
    FaultResponse response = withBody(body);
    response.stallAfter = 1024 * 1024; // held until a report has been seen
    server_.route("/track", response);

    ReportLog log;
    HttpTransfer transfer;
    ASSERT_TRUE(transfer.open("GET", server_.address("/track")));
    ASSERT_TRUE(transfer.send());
    EXPECT_EQ(transfer.statusCode(), 200);
    fs::path folder = folder_.path();         // without a trailing "/"
    const Text name = "\xD2\xF4\xC0\xD6.mp4"; // a code-page-936 name
    ASSERT_TRUE(transfer.receiveToFile(folder, name, log.routine([this] { server_.release(); }), 123));

    EXPECT_EQ(folder, folder_.folderText());
    EXPECT_EQ(test::readWholeFile(folder_.path() / "\xE9\x9F\xB3\xE4\xB9\x90.mp4"), body);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
    const std::vector<Report> reports = log.reports();
    EXPECT_GE(reports.size(), 2u);
    expectSuccessReports(reports, static_cast<int64_t>(body.size()), static_cast<int64_t>(body.size()), 123);
}

TEST_F(HttpTransferTest, SuccessReplacesAnEarlierFileEvenWithAnEmptyBody) {
    server_.route("/track", withBody("new content"));
    writeFile(folder_.path() / "a.mp4", "old");
    HttpTransfer transfer;
    ASSERT_TRUE(transfer.open("GET", server_.address("/track")));
    ASSERT_TRUE(transfer.send());
    fs::path folder = folder_.folderText();
    ASSERT_TRUE(transfer.receiveToFile(folder, "a.mp4"));
    EXPECT_EQ(folder, folder_.folderText());
    EXPECT_EQ(test::readWholeFile(folder_.path() / "a.mp4"), "new content");

    // An announced empty body is what the server holds: an empty file, one last report.
    server_.route("/empty", withBody(""));
    ReportLog log;
    HttpTransfer empty;
    ASSERT_TRUE(download(empty, server_.address("/empty"), "a.mp4", &log));
    EXPECT_TRUE(fs::exists(folder_.path() / "a.mp4"));
    EXPECT_EQ(fs::file_size(folder_.path() / "a.mp4"), 0u);
    expectSuccessReports(log.reports(), 0, 0, 123);
}

TEST_F(HttpTransferTest, SendBodyGoesOutAsTheRemainderThenWholePieces) {
    struct Case {
        size_t length;
        size_t remainder;
    };
    for (const Case c : {Case{5000, 904}, Case{4096, 0}, Case{1000, 1000}, Case{16 * 1024 * 1024 + 904, 904}}) {
        SCOPED_TRACE(c.length);
        const Bytes body = patternBytes(c.length);
        const bool large = c.length > 1024 * 1024;
        FaultResponse upload = withBody("ok");
        // A large body is held at the server, so the sender blocks on a piece and a report shows it.
        upload.holdRequestBodyAfter = large ? 64 * 1024 : -1;
        FaultServer server;
        server.route("/upload", upload);

        ReportLog log;
        HttpTransfer transfer;
        ASSERT_TRUE(transfer.open("POST", server.address("/upload")));
        ASSERT_TRUE(transfer.send(body, log.routine([&server] { server.release(); }), 5));

        ASSERT_TRUE(server.waitForRequests(1));
        const test::FaultRequest request = server.requests()[0];
        EXPECT_EQ(request.body, body);
        const std::vector<std::string> lines = headLines(request.head);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Length: " + std::to_string(c.length)), lines.end());
        for (const std::string& line : lines) {
            EXPECT_NE(line.rfind("Content-Type", 0), 0u) << line;
            EXPECT_NE(line.rfind("Expect", 0), 0u) << line;
        }

        // Counts are the offsets of the 2048-byte pieces about to go out: remainder + k * 2048.
        const std::vector<Report> reports = log.reports();
        if (large) {
            EXPECT_GE(reports.size(), 2u);
        }
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_EQ((reports[i].done - static_cast<int64_t>(c.remainder)) % 2048, 0) << reports[i].done;
            EXPECT_GE(reports[i].done, static_cast<int64_t>(c.remainder));
        }
        expectSuccessReports(reports, static_cast<int64_t>(c.length), static_cast<int64_t>(c.length), 5);
        if (c.length < 2048) {
            EXPECT_EQ(reports.size(), 1u);
        }
    }
}

TEST_F(HttpTransferTest, FailedTransferLeavesNoFileAndKeepsTheEarlierCopy) {
    const Bytes body = patternBytes(200000);
    struct Case {
        const char* name;
        FaultResponse response;
    };
    std::vector<Case> cases;
    {
        FaultResponse reset = withBody(body);
        reset.closeAfter = 50000;
        reset.resetOnClose = true;
        cases.push_back({"connection reset mid-body", reset});
        FaultResponse shortBody = withBody(body);
        shortBody.announcedLength = 300000;
        shortBody.closeAfter = static_cast<int64_t>(body.size());
        cases.push_back({"length announced longer than the body", shortBody});
        FaultResponse missing = withBody("<html>no such track</html>");
        missing.status = 404;
        missing.reason = "Not Found";
        cases.push_back({"error status with a page", missing});
        FaultResponse stall = withBody(body);
        stall.stallAfter = 1000;
        cases.push_back({"nothing more arrives", stall});
        FaultResponse shortChunks = withBody(body);
        shortChunks.chunked = true;
        shortChunks.closeAfter = 100000; // no closing chunk
        cases.push_back({"chunked body cut off", shortChunks});
    }
    writeFile(folder_.path() / "track.mp4", "good earlier copy");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.route("/track", c.response);
        ReportLog log;
        HttpTransfer transfer;
        transfer.setPatience({.stallSeconds = 1});
        ASSERT_TRUE(transfer.open("GET", server_.address("/track")));
        ASSERT_TRUE(transfer.send());
        fs::path folder = folder_.path();
        EXPECT_FALSE(transfer.receiveToFile(folder, "track.mp4", log.routine(), 123));
        EXPECT_FALSE(transfer.lastError().empty());

        EXPECT_EQ(test::readWholeFile(folder_.path() / "track.mp4"), "good earlier copy");
        EXPECT_FALSE(fs::exists(folder_.path() / "track.mp4.part"));
        for (const Report& report : log.reports())
            EXPECT_NE(report.done, report.total) << "a failure makes no last report";
    }
    server_.release(); // lets the stalled connection end
}

TEST_F(HttpTransferTest, BodyWithoutALengthIsSavedAndReportedAsBytesReceived) {
    const Bytes body = patternBytes(700000);
    FaultResponse chunked = withBody(body);
    chunked.chunked = true;
    chunked.chunkSize = 10000;
    FaultResponse untilClose = withBody(body);
    untilClose.omitLength = true;
    for (FaultResponse response : {chunked, untilClose}) {
        SCOPED_TRACE(response.chunked ? "chunked" : "ended by close");
        response.stallAfter = 200000; // held until a report has been seen
        FaultServer server;           // a release lasts for the server's life
        server.route("/track", response);
        ReportLog log;
        HttpTransfer transfer;
        ASSERT_TRUE(download(transfer, server.address("/track"), "t.mp4", &log, [&server] { server.release(); }));
        EXPECT_EQ(test::readWholeFile(folder_.path() / "t.mp4"), body);
        const std::vector<Report> reports = log.reports();
        EXPECT_GE(reports.size(), 2u);
        // Total 0 (unknown) while the body arrives, the bytes received in the last report.
        expectSuccessReports(reports, static_cast<int64_t>(body.size()), 0, 123);
    }
}

TEST_F(HttpTransferTest, HeaderLookupIgnoresCaseAndMatchesWholeNames) {
    const std::string head = "HTTP/1.1 200 OK\r\n"
                             "X-Content-Length: 1\r\n"
                             "content-length:  5 \r\n"
                             "Set-Cookie: a=1; Path=/\r\n"
                             "set-cookie:b=2\r\n"
                             "Location: /elsewhere\r\n"
                             "\r\n";
    FaultResponse response = withBody("hello");
    response.rawHead = head;
    server_.route("/track", response);

    HttpTransfer transfer;
    ASSERT_TRUE(transfer.open("GET", server_.address("/track")));
    ASSERT_TRUE(transfer.send());
    EXPECT_EQ(transfer.rawHeaders(), head);
    EXPECT_EQ(transfer.headerValue(""), head);
    const std::pair<Text, Text> lookups[] = {
        {"Content-Length", "5"}, {"CONTENT-LENGTH", "5"}, {"X-Content-Length", "1"},
        {"Length", ""},          {"Missing", ""},         {"Set-Cookie", "a=1; Path=/"},
    };
    for (const auto& [name, value] : lookups)
        EXPECT_EQ(transfer.headerValue(name), value) << name;
    EXPECT_EQ(cookiesOfResponse(transfer.rawHeaders()), "a=1; b=2");
    EXPECT_EQ(transfer.headerValue("Location"), "/elsewhere");

    ReportLog log;
    fs::path folder = folder_.path();
    ASSERT_TRUE(transfer.receiveToFile(folder, "t.mp4", log.routine(), 1));
    EXPECT_EQ(test::readWholeFile(folder_.path() / "t.mp4"), "hello");
    expectSuccessReports(log.reports(), 5, 5, 1);
}

TEST_F(HttpTransferTest, RedirectsAreFollowedAndALoopFails) {
    FaultResponse moved = withBody("moved");
    moved.status = 302;
    moved.reason = "Found";
    moved.headers = {{"Location", "/new"}};
    server_.route("/old", moved);
    server_.route("/new", withBody("media"));
    FaultResponse loop = moved;
    loop.headers = {{"Location", "/loop"}};
    server_.route("/loop", loop);

    HttpTransfer followed;
    ASSERT_TRUE(download(followed, server_.address("/old"), "t.mp4"));
    EXPECT_EQ(followed.statusCode(), 200);
    EXPECT_EQ(followed.rawHeaders().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << "the final response's block";
    EXPECT_EQ(test::readWholeFile(folder_.path() / "t.mp4"), "media");

    HttpTransfer looping;
    ASSERT_TRUE(looping.open("GET", server_.address("/loop")));
    EXPECT_FALSE(looping.send());
    EXPECT_FALSE(looping.lastError().empty());

    // With following turned off the redirect itself is the response.
    HttpTransfer kept;
    ASSERT_TRUE(kept.open("GET", server_.address("/old")));
    ASSERT_TRUE(kept.setFollowRedirects(false));
    ASSERT_TRUE(kept.send());
    EXPECT_EQ(kept.statusCode(), 302);
    EXPECT_EQ(kept.headerValue("Location"), "/new");
    EXPECT_EQ(kept.responseBody(), "moved");
}

TEST_F(HttpTransferTest, CancelFromAnotherThreadEndsTheTransfer) {
    FaultResponse held = withBody(patternBytes(100000));
    held.stallAfter = 5000; // until the server stops
    server_.route("/track", held);
    writeFile(folder_.path() / "t.mp4", "earlier");

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    HttpTransfer transfer;
    transfer.setCancelFlag(cancel);
    transfer.setPatience({.stallSeconds = 0}); // only the cancel can end it
    ReportLog log;
    ASSERT_TRUE(transfer.open("GET", server_.address("/track")));
    ASSERT_TRUE(transfer.send());
    fs::path folder = folder_.path();
    // The watcher thread cancels once bytes have arrived.
    EXPECT_FALSE(transfer.receiveToFile(folder, "t.mp4", log.routine([cancel] { cancel->store(true); }), 123));
    EXPECT_EQ(transfer.lastError(), "cancelled");
    EXPECT_EQ(test::readWholeFile(folder_.path() / "t.mp4"), "earlier");
    EXPECT_FALSE(fs::exists(folder_.path() / "t.mp4.part"));

    // A flag already set stops the send itself.
    HttpTransfer early;
    early.setCancelFlag(cancel);
    ASSERT_TRUE(early.open("GET", server_.address("/track")));
    EXPECT_FALSE(early.send());
}

TEST_F(HttpTransferTest, ServerThatNeverAnswersFailsTheSendAfterTheStallBound) {
    FaultResponse silent;
    silent.neverAnswer = true;
    server_.route("/silent", silent);
    HttpTransfer transfer;
    transfer.setPatience({.stallSeconds = 1});
    ASSERT_TRUE(transfer.open("GET", server_.address("/silent")));
    EXPECT_FALSE(transfer.send());
    EXPECT_EQ(transfer.rawHeaders(), "");
    EXPECT_EQ(transfer.statusCode(), 0);
    fs::path folder = folder_.path();
    EXPECT_FALSE(transfer.receiveToFile(folder, "t.mp4"));
    EXPECT_TRUE(fs::is_empty(folder_.path()));
}

// A body that trickles in a few bytes at a time never stalls outright; below the
// minimum speed it fails as a stall all the same, and leaves no file.
TEST_F(HttpTransferTest, BodySlowerThanTheMinimumSpeedFailsAsAStall) {
    FaultResponse drip = withBody(Bytes(100000, 'd'));
    drip.bytesPerSecond = 100;
    server_.route("/drip", drip);
    HttpTransfer transfer;
    transfer.setPatience({.minimumBytesPerSecond = 1024, .minimumSpeedSeconds = 1});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(download(transfer, server_.address("/drip"), "t.mp4"));
    EXPECT_EQ(transfer.lastFailure(), TransferError::stalled);
    // Well within the 1000 s the whole body would take, and not waiting on the 30 s stall bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(fs::is_empty(folder_.path()));
}

// A body held back by the rate budget arrives whole and no faster than the budget,
// although the stall bound and the minimum speed are far shorter than its waits; a
// cancel still ends a wait at once.
TEST_F(HttpTransferTest, WaitsOnTheRateBudgetAreNoStall) {
    const Bytes body = patternBytes(6000);
    server_.route("/limited", withBody(body));
    constexpr int64_t rate = 2048;
    auto budget = std::make_shared<RateBudget>(rate);
    HttpTransfer transfer;
    transfer.setRateBudget(budget);
    transfer.setPatience({.stallSeconds = 1, .minimumBytesPerSecond = 4 * rate, .minimumSpeedSeconds = 1});
    ReportLog log;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(download(transfer, server_.address("/limited"), "t.mp4", &log)) << transfer.lastError();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(test::readWholeFile(folder_.path() / "t.mp4"), body);
    // The budget grants at most its rate, on top of what it held at the start.
    EXPECT_GE(took, std::chrono::milliseconds(1000 * (6000 - RateBudget::smallestBurst) / rate));
    EXPECT_GE(log.reports().size(), 4u) << "a slow body shows progress as it goes";

    budget->setBytesPerSecond(1);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    HttpTransfer cancelled;
    cancelled.setRateBudget(budget);
    cancelled.setCancelFlag(cancel);
    const auto asked = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        while (!budget->heldBackSince(asked))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel->store(true);
    });
    EXPECT_FALSE(download(cancelled, server_.address("/limited"), "c.mp4"));
    canceller.join();
    EXPECT_EQ(cancelled.lastFailure(), TransferError::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(20));
    EXPECT_FALSE(fs::exists(folder_.path() / "c.mp4"));
}

// Under a limit the socket is read steadily, a little at a time: a server that cuts a
// client which takes nothing for a few seconds (a send timeout, as nginx has) sends the
// whole body on one connection. Each case fails one way of reading in lumps: curl's
// large buffer, read at once and then held while the budget lets it out, and the
// kernel's own receive buffer, whose window reopens only after much of it is read.
TEST_F(HttpTransferTest, ALimitDrainsTheSocketSteadily) {
    const struct {
        int64_t rate;
        size_t size;
    } cases[] = {{16 * 1024, 250000}, {96 * 1024, 1400000}};
    for (const auto& c : cases) {
        const Bytes body = patternBytes(c.size);
        FaultResponse media = withBody(body);
        media.sendTimeoutMs = 3000;
        media.sendBufferBytes = 4096;
        server_.route("/slow", media);
        HttpTransfer transfer;
        transfer.setRateBudget(std::make_shared<RateBudget>(c.rate));
        ASSERT_TRUE(download(transfer, server_.address("/slow"), "t.mp4")) << c.rate << ": " << transfer.lastError();
        EXPECT_EQ(test::readWholeFile(folder_.path() / "t.mp4"), body) << c.rate;
    }
}

TEST_F(HttpTransferTest, OpenConnectsNothingAndRefusesAddressesWithoutHost) {
    int32_t freePort;
    {
        FaultServer closed;
        freePort = closed.port();
    }
    HttpTransfer transfer;
    // Nothing listens there: open still succeeds, the send is what fails.
    ASSERT_TRUE(transfer.open("GET", "http://127.0.0.1:" + std::to_string(freePort) + "/x"));
    EXPECT_FALSE(transfer.send());
    EXPECT_FALSE(transfer.open("GET", "http:///x"));
    EXPECT_FALSE(transfer.addHeader("Range", "bytes=0-"));
    EXPECT_FALSE(transfer.send());
}

TEST_F(HttpTransferTest, ReceiveNeedsAnExistingFolder) {
    server_.route("/track", withBody("data"));
    writeFile(folder_.path() / "plain-file", "x");
    for (const Text& given : {Text(folder_.path() / "missing"), Text(folder_.path() / "plain-file"), Text()}) {
        SCOPED_TRACE(given);
        ReportLog log;
        HttpTransfer transfer;
        ASSERT_TRUE(transfer.open("GET", server_.address("/track")));
        ASSERT_TRUE(transfer.send());
        fs::path folder = given;
        EXPECT_FALSE(transfer.receiveToFile(folder, "t.mp4", log.routine()));
        EXPECT_EQ(folder, given);
        EXPECT_TRUE(log.reports().empty());
    }
    EXPECT_FALSE(fs::exists(folder_.path() / "missing"));
}

TEST_F(HttpTransferTest, AuthorizationLineAndBodyInMemory) {
    server_.route("/page", withBody("\xE4\xB8\xAD")); // UTF-8 for one Chinese character
    HttpTransfer transfer;
    ASSERT_TRUE(transfer.open("GET", server_.address("/page")));
    ASSERT_TRUE(transfer.addHeader("Authorization", " Basic dXNlcjpwYXNz"));
    ASSERT_TRUE(transfer.send());
    EXPECT_EQ(utf8ToCp936(transfer.responseBody()), "\xD6\xD0"); // the same character in code page 936
    EXPECT_EQ(transfer.responseBody(), "\xE4\xB8\xAD");
    ASSERT_TRUE(server_.waitForRequests(1));
    const std::vector<std::string> lines = headLines(server_.requests()[0].head);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Authorization: Basic dXNlcjpwYXNz"), lines.end());
}

// The environment's proxy variables make no difference: with no proxy (the
// aria2 daemon's calls, a download without one) the transfer goes straight
// past http_proxy and ALL_PROXY, and with one it goes through it past
// NO_PROXY=*, the proxy's user and password as their UTF-8 bytes.
TEST_F(HttpTransferTest, ProxyOnlyWhenSetWhateverTheEnvironmentSays) {
    FaultServer environmentProxy; // named by the environment only: it must see nothing
    FaultServer proxy;
    environmentProxy.setHandler([](const test::FaultRequest&) { return withBody("via proxy"); });
    proxy.setHandler([](const test::FaultRequest&) { return withBody("via proxy"); });
    server_.route("/media", withBody("direct"));
    const std::string environmentAddress = "http://127.0.0.1:" + std::to_string(environmentProxy.port());
    {
        const test::ScopedEnvironment environment(test::proxyVariables(environmentAddress));
        HttpTransfer transfer;
        ASSERT_TRUE(transfer.open("GET", server_.address("/media")));
        ASSERT_TRUE(transfer.send()) << transfer.lastError();
        EXPECT_EQ(transfer.responseBody(), "direct");
    }

    const test::ScopedEnvironment environment(test::proxyVariables(environmentAddress, "*"));
    HttpTransfer transfer;
    transfer.setProxy("http://" + utf8ToCp936("用户:密码") + "@127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(transfer.open("GET", "http://zarvo.invalid/media/1.mp4"));
    ASSERT_TRUE(transfer.send()) << transfer.lastError();
    EXPECT_EQ(transfer.responseBody(), "via proxy");
    ASSERT_TRUE(proxy.waitForRequests(1));
    EXPECT_EQ(proxy.requests()[0].target, "http://zarvo.invalid/media/1.mp4");
    const std::vector<std::string> lines = headLines(proxy.requests()[0].head);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Proxy-Authorization: Basic 55So5oi3OuWvhueggQ=="), lines.end())
        << "\"用户:密码\" in UTF-8: " << proxy.requests()[0].head;

    // A text that names no proxy fails the transfer rather than letting it go around.
    transfer.setProxy("http://a@b:pw@127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_FALSE(transfer.open("GET", server_.address("/media")));
    EXPECT_TRUE(environmentProxy.requests().empty());
    EXPECT_EQ(server_.requests().size(), 1u) << "only the request without a proxy reached the site";
}

// Whatever the outcome, it is settled when receiveToFile returns: a success has made its
// last report by then, a failure makes none, and no report ever comes after the return.
TEST_F(HttpTransferTest, OutcomeIsSettledWhenReceiveReturns) {
    const Bytes body = patternBytes(3000);
    server_.route("/ok", withBody(body));
    FaultResponse cut = withBody(body);
    cut.announcedLength = 4000;
    cut.closeAfter = 3000;
    server_.route("/cut", cut);

    std::atomic<int> lateReports{0};
    for (int i = 0; i < 200; ++i) {
        const bool good = i % 2 == 0;
        SCOPED_TRACE(i);
        std::atomic<bool> returned{false};
        ReportLog log;
        HttpTransfer transfer;
        const bool ok = download(transfer, server_.address(good ? "/ok" : "/cut"), "t.mp4", &log, [&] {
            if (returned.load())
                ++lateReports;
        });
        returned.store(true);
        EXPECT_EQ(ok, good);
        const std::vector<Report> reports = log.reports();
        if (good) {
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back().done, 3000);
            EXPECT_EQ(reports.back().total, 3000);
        } else {
            for (const Report& report : reports)
                EXPECT_NE(report.done, report.total);
        }
    }
    EXPECT_EQ(lateReports.load(), 0);
}

} // namespace
} // namespace zd
