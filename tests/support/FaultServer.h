#pragma once
// A tiny scripted HTTP server on 127.0.0.1 for tests: each path answers with a
// scripted response that can misbehave on purpose (wrong length, reset, stall,
// silence). Every request's raw head and body are recorded.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zd::test {

struct FaultResponse {
    int32_t status = 200;
    std::string reason = "OK";
    // Sent as "name: value" lines, spelled exactly as given.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Content-Length: the body's size unless overridden; left out when chunked or omitted.
    std::optional<int64_t> announcedLength;
    bool omitLength = false;
    bool chunked = false; // "Transfer-Encoding: chunked", pieces of chunkSize bytes
    size_t chunkSize = 4096;
    // When non-empty, sent verbatim in place of the status line, headers and blank line.
    std::string rawHead;
    int32_t delayBeforeHeadersMs = 0;
    bool neverAnswer = false; // read the request, then hold the connection without a byte
    // After this many body bytes: stop and hold the connection until release() or the
    // server stops (stall), or close it (closeAfter; with resetOnClose an RST, not a FIN).
    int64_t stallAfter = -1;
    int64_t closeAfter = -1;
    bool resetOnClose = false;
    // Stop reading the request body after this many bytes until release() or the
    // server stops, so that the client's sending blocks.
    int64_t holdRequestBodyAfter = -1;
    // Answers "Range: bytes=N-" as a server that serves ranges does: 206 with the body
    // from N and its Content-Range (416 when N is past the end). stallAfter and
    // closeAfter then count from N.
    bool servesRanges = false;
    // Sends the body at about this rate, a tenth of a second's worth at a time (0: at once).
    int64_t bytesPerSecond = 0;
    // A server's send timeout (nginx's send_timeout): the connection is closed once the
    // client has taken nothing for this long while a write waits (0: waits for ever).
    int32_t sendTimeoutMs = 0;
    // SO_SNDBUF for the connection (0: the kernel's own, which grows to megabytes on
    // loopback), so that the send timeout sees how steadily the client reads.
    int32_t sendBufferBytes = 0;
};

struct FaultRequest {
    std::string method;
    std::string target; // as on the request line, query included
    std::string head;   // request line and header lines, each ending in CRLF, without the blank line
    std::string body;   // as announced by the request's Content-Length
};

class FaultServer {
public:
    using Handler = std::function<FaultResponse(const FaultRequest&)>;

    FaultServer();
    ~FaultServer(); // stops accepting, releases held connections, joins every thread
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool running() const { return listenFd_ >= 0; }
    int32_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string address(const std::string& path) const;

    // Scripts for paths (the target without its query also matches); anything else
    // goes to the handler when one is set, else gets an empty 404.
    void route(const std::string& path, FaultResponse response);
    // Each request for path takes the next response; the last one stays.
    void routeSequence(const std::string& path, std::vector<FaultResponse> responses);
    void setHandler(Handler handler);

    // Lets stalled and silent connections go on (a stall then sends the rest of its body).
    void release();

    std::vector<FaultRequest> requests() const;
    // Body bytes written to clients so far, over every connection.
    int64_t bodyBytesSent() const { return bodyBytesSent_.load(); }
    // Waits until at least count requests have arrived; false when the bound passes first.
    bool waitForRequests(size_t count, int32_t timeoutMs = 30000) const;

private:
    void acceptLoop();
    void serveConnection(int fd);
    bool readRequest(int fd, std::string& buffer, FaultRequest& request);
    // Appends what the socket has; false once the peer has closed, on an error, or when the server stops.
    bool receiveSome(int fd, std::string& buffer);
    bool answer(int fd, const FaultRequest& request);
    // The script for target; take moves a sequence on to its next response.
    std::optional<FaultResponse> routeFor(const std::string& target, bool take = false);
    FaultResponse scriptFor(const FaultRequest& request);
    // timeoutMs > 0: fails once no byte could be sent for that long.
    bool sendAll(int fd, const char* data, size_t size, bool body = false, int32_t timeoutMs = 0);
    bool sendBody(int fd, const FaultResponse& response, const std::string& body);
    static void applyRange(const FaultRequest& request, FaultResponse& response);
    bool waitForRelease(int32_t timeoutMs = -1); // false when the server is stopping
    bool waitReadable(int fd);                   // false when the server is stopping

    int listenFd_ = -1;
    int stopFd_ = -1; // eventfd, readable once the server stops
    int32_t port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool released_ = false;
    std::map<std::string, std::vector<FaultResponse>> routes_; // never empty vectors
    std::atomic<int64_t> bodyBytesSent_{0};
    Handler handler_;
    std::vector<FaultRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace zd::test
