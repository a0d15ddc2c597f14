/*
 * Serves scripted HTTP/1.1 answers and faults on a loopback port over raw sockets. One acceptor
 * thread gives each connection its own thread, which reads requests, logs them and answers each
 * from a per-path response sequence, the fallback handler or a 404. A response can stall,
 * throttle, chunk, cut off, reset or never come. Holds last until release() or shutdown. The
 * destructor wakes every blocked poll through an eventfd before joining all threads. Routes,
 * handler, log and flags sit under one mutex whose condition variable serves both request waiters
 * and holds.
 */
#include "support/FaultServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zd::test {

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The announced length of a request body, 0 when none.
size_t requestBodyLength(const std::string& head) {
    const std::string lower = lowerAscii(head);
    const size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    // 17 is the length of the CRLF plus "content-length:"; for example, "Content-Length:  42"
    // skips two spaces and reads 42, and a value with no digits gives 0.
    size_t pos = at + 17;
    while (pos < lower.size() && lower[pos] == ' ')
        ++pos;
    size_t length = 0;
    while (pos < lower.size() && lower[pos] >= '0' && lower[pos] <= '9')
        length = length * 10 + static_cast<size_t>(lower[pos++] - '0');
    return length;
}

std::string chunkFrame(const std::string& piece) {
    char size[32];
    // The size is in lowercase hex as chunked coding wants: a 26-byte piece becomes "1a\r\n", the
    // piece, then "\r\n".
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    return size + piece + "\r\n";
}

} // namespace

FaultServer::FaultServer() {
    // The eventfd is the stop signal: the destructor writes it once, and every waiting poll
    // watches it.
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || stopFd_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // the kernel picks a free port
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return;
    }
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Order matters: stopping_ and the notify free threads held in waitForRelease, and the eventfd
// write wakes every poll. The acceptor is joined before the connection threads because only it
// adds to connections_, and descriptors close last.
FaultServer::~FaultServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        // Nothing here reads the eventfd, so its counter stays non-zero and every later poll on it
        // returns at once.
        [[maybe_unused]] const ssize_t written = write(stopFd_, &one, sizeof one);
    }
    if (acceptor_.joinable())
        acceptor_.join();
    // The acceptor has ended, so no connection thread can be added any more.
    for (std::thread& connection : connections_)
        connection.join();
    if (listenFd_ >= 0)
        close(listenFd_);
    if (stopFd_ >= 0)
        close(stopFd_);
}

std::string FaultServer::address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FaultServer::route(const std::string& path, FaultResponse response) {
    routeSequence(path, {std::move(response)});
}

// An empty sequence is ignored; a new sequence replaces any earlier one for the same path.
void FaultServer::routeSequence(const std::string& path, std::vector<FaultResponse> responses) {
    if (responses.empty())
        return;
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(responses);
}

void FaultServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FaultServer::release() {
    {
        std::lock_guard lock(mutex_);
        // released_ is never cleared, so every later untimed hold passes at once.
        released_ = true;
    }
    changed_.notify_all();
}

std::vector<FaultRequest> FaultServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FaultServer::waitForRequests(size_t count, int32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

void FaultServer::acceptLoop() {
    while (waitReadable(listenFd_)) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(mutex_);
        // Each connection gets its own thread, stored under the lock so the destructor can join
        // it.
        connections_.emplace_back([this, fd] { serveConnection(fd); });
    }
}

bool FaultServer::waitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    // Polls the socket and the eventfd together with no timeout; an interrupted poll is retried,
    // and stop wins when both are ready.
    while (!stopping_) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
        if (fds[0].revents != 0)
            return true;
    }
    return false;
}

bool FaultServer::sendAll(int fd, const char* data, size_t size, bool body, int32_t timeoutMs) {
    while (size > 0) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
        // A positive timeoutMs bounds each wait for room to send, and running out fails the send;
        // zero or less waits without bound.
        const int ready = poll(fds, 2, timeoutMs > 0 ? timeoutMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (ready == 0 || fds[1].revents != 0 || stopping_)
            return false;
        // Never block inside send: the server must stay stoppable while the client reads nothing.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
        // Only calls flagged as body count toward bodyBytesSent_, so heads and chunk frames are
        // left out.
        if (body)
            bodyBytesSent_ += sent;
    }
    return true;
}

bool FaultServer::waitForRelease(int32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    // A negative timeout holds until release() or stop; otherwise the wait is a fixed delay.
    if (timeoutMs < 0) {
        changed_.wait(lock, [&] { return stopping_ || released_; });
    } else {
        // A plain delay: only stopping cuts it short.
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return stopping_.load(); });
    }
    return !stopping_;
}

bool FaultServer::receiveSome(int fd, std::string& buffer) {
    for (;;) {
        if (!waitReadable(fd))
            return false;
        char chunk[16384];
        const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            buffer.append(chunk, static_cast<size_t>(got));
            return true;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
    }
}

bool FaultServer::readRequest(int fd, std::string& buffer, FaultRequest& request) {
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!receiveSome(fd, buffer))
            return false;
    }
    request = {};
    // The head keeps the CRLF that ends its last header line. The blank line is erased with it, so
    // bytes of a pipelined request stay buffered.
    request.head = buffer.substr(0, headEnd + 2);
    const size_t firstBlank = request.head.find(' ');
    const size_t secondBlank = request.head.find(' ', firstBlank + 1);
    request.method = request.head.substr(0, firstBlank);
    if (firstBlank != std::string::npos && secondBlank != std::string::npos)
        request.target = request.head.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    buffer.erase(0, headEnd + 4);

    const size_t bodyLength = requestBodyLength(request.head);
    const std::optional<FaultResponse> routed = routeFor(request.target);
    // For example, holdRequestBodyAfter 100 with a 1000-byte body reads until at least 100 body
    // bytes are buffered, then waits for release before reading the rest; a negative value or no
    // route means no hold.
    const int64_t holdAt = routed ? routed->holdRequestBodyAfter : -1;
    bool held = holdAt < 0;
    while (buffer.size() < bodyLength) {
        if (!held && buffer.size() >= static_cast<size_t>(holdAt)) {
            held = true;
            if (!waitForRelease())
                return false;
            continue;
        }
        if (!receiveSome(fd, buffer))
            return false;
    }
    // Bytes past the announced length stay in the buffer as the start of the next request.
    request.body = buffer.substr(0, bodyLength);
    buffer.erase(0, bodyLength);
    return true;
}

std::optional<FaultResponse> FaultServer::routeFor(const std::string& target, bool take) {
    std::lock_guard lock(mutex_);
    auto found = routes_.find(target);
    if (found == routes_.end())
        found = routes_.find(target.substr(0, target.find('?')));
    if (found == routes_.end())
        return std::nullopt;
    std::vector<FaultResponse>& sequence = found->second;
    FaultResponse response = sequence.front();
    // The front response is dropped only when another follows, so the last one repeats: a sequence
    // A, B answers A, B, B and so on.
    if (take && sequence.size() > 1)
        sequence.erase(sequence.begin());
    return response;
}

FaultResponse FaultServer::scriptFor(const FaultRequest& request) {
    if (std::optional<FaultResponse> routed = routeFor(request.target, true))
        return *routed;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    // Called without the lock, so a handler may use the server's own operations.
    if (handler)
        return handler(request);
    FaultResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    return missing;
}

bool FaultServer::sendBody(int fd, const FaultResponse& response, const std::string& body) {
    if (!response.chunked && response.bytesPerSecond > 0) {
        // Throttling sends a tenth of bytesPerSecond every 100 ms, so 5000 bytes per second gives
        // 500-byte pieces, and a rate under 10 still sends 1-byte pieces. The pause follows the
        // last piece too, and stopping cuts it short.
        const size_t piece = static_cast<size_t>(std::max<int64_t>(response.bytesPerSecond / 10, 1));
        for (size_t pos = 0; pos < body.size(); pos += piece) {
            if (!sendAll(fd, body.data() + pos, std::min(piece, body.size() - pos), true) || !waitForRelease(100))
                return false;
        }
        return true;
    }
    if (!response.chunked)
        return sendAll(fd, body.data(), body.size(), true, response.sendTimeoutMs);
    // Chunk frames are sent with no timeout and are not counted as body. The zero chunk is left to
    // answer, since a body may come here in two halves.
    const size_t piece = std::max<size_t>(response.chunkSize, 1);
    for (size_t pos = 0; pos < body.size(); pos += piece) {
        const std::string frame = chunkFrame(body.substr(pos, piece));
        if (!sendAll(fd, frame.data(), frame.size()))
            return false;
    }
    return true;
}

namespace {

// The N of a "Range: bytes=N-" line in a request head; -1 when there is none.
int64_t rangeStartIn(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t at = lower.find("\r\nrange:");
    if (at == std::string::npos)
        return -1;
    at += 8;
    while (at < lower.size() && lower[at] == ' ')
        ++at;
    if (lower.compare(at, 6, "bytes=") != 0)
        return -1;
    // Only the start counts: "bytes=100-200" gives 100, "bytes=-500" gives a negative start that
    // applyRange treats as no range, and no digits gives 0.
    return std::strtoll(head.c_str() + at + 6, nullptr, 10);
}

} // namespace

void FaultServer::applyRange(const FaultRequest& request, FaultResponse& response) {
    const int64_t start = rangeStartIn(request.head);
    if (start < 0)
        return;
    const int64_t size = static_cast<int64_t>(response.body.size());
    if (start >= size) {
        response.status = 416;
        response.reason = "Range Not Satisfiable";
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        response.body.clear();
        return;
    }
    response.status = 206;
    response.reason = "Partial Content";
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(size - 1) +
                                                       "/" + std::to_string(size));
    response.body.erase(0, static_cast<size_t>(start));
}

// True when the connection can carry another request.
bool FaultServer::answer(int fd, const FaultRequest& request) {
    // Works on a copy of the scripted response, so range cuts leave the route unchanged; returning
    // false makes serveConnection close the socket.
    FaultResponse response = scriptFor(request);
    if (response.servesRanges)
        applyRange(request, response);
    if (response.neverAnswer) {
        waitForRelease();
        return false;
    }
    if (response.delayBeforeHeadersMs > 0 && !waitForRelease(response.delayBeforeHeadersMs))
        return false;
    // A small send buffer keeps the kernel from soaking up a body the client has not read, so
    // sendAll waits on the client sooner.
    if (response.sendBufferBytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &response.sendBufferBytes, sizeof response.sendBufferBytes);

    // A rawHead is sent verbatim in place of the built head, and none of the headers below are
    // added to it.
    std::string head = response.rawHead;
    if (head.empty()) {
        head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!response.omitLength)
            head += "Content-Length: " +
                    std::to_string(response.announcedLength.value_or(static_cast<int64_t>(response.body.size()))) +
                    "\r\n";
        head += "\r\n";
    }
    if (!sendAll(fd, head.data(), head.size()))
        return false;
    if (request.method == "HEAD")
        return true;

    const int64_t size = static_cast<int64_t>(response.body.size());
    // closeAfter caps the body and stallAfter splits it. For example, with 1000 bytes, closeAfter
    // 600 and stallAfter 300, 300 bytes go, the server holds until release, 300 more go, and the
    // connection closes.
    const int64_t limit = response.closeAfter >= 0 ? std::min(response.closeAfter, size) : size;
    const int64_t stallAt = response.stallAfter >= 0 ? std::min(response.stallAfter, limit) : limit;
    if (!sendBody(fd, response, response.body.substr(0, static_cast<size_t>(stallAt))))
        return false;
    if (response.stallAfter >= 0 && !waitForRelease())
        return false;
    if (!sendBody(fd, response,
                  response.body.substr(static_cast<size_t>(stallAt), static_cast<size_t>(limit - stallAt))))
        return false;
    if (response.closeAfter >= 0) {
        if (response.resetOnClose) {
            linger abort{1, 0}; // closing now sends an RST
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        // A cut-off body always ends the connection; with the linger set, the close resets it.
        return false;
    }
    if (response.chunked)
        return sendAll(fd, "0\r\n\r\n", 5);
    // Without a length the body ends with the connection.
    return !response.omitLength;
}

void FaultServer::serveConnection(int fd) {
    std::string buffer;
    FaultRequest request;
    while (readRequest(fd, buffer, request)) {
        {
            std::lock_guard lock(mutex_);
            // Logged before answering, so waitForRequests returns even for a request whose answer
            // is held or never comes.
            requests_.push_back(request);
        }
        changed_.notify_all();
        if (!answer(fd, request))
            break;
    }
    close(fd);
}

} // namespace zd::test
