// What curl calls back while HttpTransfer drives an exchange: the header block, the
// body, the upload, the progress check and the moment a connection stands. All of it
// runs on the transfer's own thread, inside curl_multi_perform or curl_easy_pause.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

#include "transfer/HttpTransferImpl.h"

namespace zd {

namespace {

constexpr size_t uploadPiece = 2048;

// Under a limit below this, the kernel's receive buffer for the connection is a second's
// worth at the limit. Its own, autotuned, may hold megabytes, and a full window reopens
// only once a good part of it has been read: at a slow limit the server could not send
// for minutes and its send timeout would cut the connection. Above it the kernel's buffer
// drains fast enough, and a buffer set by hand (capped by net.core.rmem_max, with no
// autotuning) could hold a transfer on a long path below its limit.
constexpr int64_t kernelBufferFollowsBelow = 128 * 1024;
constexpr int smallestKernelBuffer = 8 * 1024;
// A buffer once set stays set (autotuning does not come back): when the limit is lifted
// the connection gets the largest the system allows.
constexpr int largestKernelBuffer = 4 * 1024 * 1024;

int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

} // namespace

Text HttpTransfer::Impl::abortReason() {
    if (cancel_ && cancel_->load())
        return "cancelled";
    // The connect has its own bound; the stall clock runs once a connection stands.
    if (connected_ && stallTimeoutMs_ > 0 && millisecondsSince(lastActivity_) > stallTimeoutMs_)
        return "nothing received for " + std::to_string(stallTimeoutMs_) + " ms";
    // A body that trickles in (a byte now and then) never stalls outright: it must
    // bring the minimum speed's worth in every span, or it counts as a stall too.
    if (sink_ == Sink::file && minimumSpeed_ > 0 &&
        millisecondsSince(speedWindowStart_) >= int64_t{minimumSpeedSeconds_} * 1000) {
        if (received_ - speedWindowBytes_ < minimumSpeed_ * minimumSpeedSeconds_)
            return "slower than " + std::to_string(minimumSpeed_) + " bytes/s for " +
                   std::to_string(minimumSpeedSeconds_) + " s";
        speedWindowStart_ = Clock::now();
        speedWindowBytes_ = received_;
    }
    return {};
}

size_t HttpTransfer::Impl::writeToFile(const char* data, size_t length) {
    if (vetFirstPiece_) {
        const Text refusal = vetFirstPiece_(data, length);
        vetFirstPiece_ = nullptr;
        if (!refusal.empty()) {
            bodyRefused_ = true;
            lastError_ = refusal;
            return 0; // aborts the transfer
        }
    }
    // Under a rate budget the bytes go into the file piece by piece, as the budget
    // grants them, so that a low rate still shows progress. The limit may have changed
    // since the last piece: the kernel's buffer follows it.
    followRateLimit();
    size_t written = 0;
    while (written < length) {
        size_t piece = length - written;
        if (budget_) {
            const Clock::time_point asked = Clock::now();
            const int64_t granted = budget_->take(static_cast<int64_t>(piece), cancel_.get());
            // Waiting on the budget is no slowness of the server: the span the minimum
            // speed is measured over grows by it.
            speedWindowStart_ += Clock::now() - asked;
            if (granted <= 0) {
                lastError_ = "cancelled";
                return 0; // aborts the transfer
            }
            piece = static_cast<size_t>(granted);
        }
        if (!file_.write(data + written, piece)) {
            writeFailed_ = true;
            lastError_ = file_.error();
            return 0; // aborts the transfer
        }
        written += piece;
        received_ += static_cast<int64_t>(piece);
        progress_.report(received_);
    }
    // The stall clock starts again once the bytes are written: nothing more could
    // come while they were held back.
    lastActivity_ = Clock::now();
    return length;
}

size_t HttpTransfer::Impl::onHeader(char* data, size_t size, size_t count, void* user) {
    Impl& self = *static_cast<Impl*>(user);
    const size_t length = size * count;
    const Text line(data, length);
    self.lastActivity_ = Clock::now();
    if (line.rfind("HTTP/", 0) == 0) {
        // Each response of a redirect chain (and each interim 1xx) starts a new block.
        self.rawHeaders_ = line;
        self.blockComplete_ = false;
        self.finalBlock_ = false;
    } else if (self.blockComplete_) {
        return length; // trailers after a chunked body
    } else {
        self.rawHeaders_ += line;
    }
    if (line == "\r\n" || line == "\n") {
        self.blockComplete_ = true;
        self.status_ = responseStatusIn(self.rawHeaders_);
        const bool redirect =
            self.status_ >= 300 && self.status_ < 400 && self.followRedirects_ && !self.headerValue("Location").empty();
        self.finalBlock_ = self.status_ >= 200 && !redirect;
    }
    return length;
}

size_t HttpTransfer::Impl::onBody(char* data, size_t size, size_t count, void* user) {
    Impl& self = *static_cast<Impl*>(user);
    const size_t length = size * count;
    if (length == 0)
        return 0;
    self.lastActivity_ = Clock::now();
    switch (self.sink_) {
    case Sink::hold:
        // send returns with the header block; curl keeps these bytes until they are read.
        self.bodyWaiting_ = true;
        return CURL_WRITEFUNC_PAUSE;
    case Sink::memory:
        self.bodyCache_.append(data, length);
        return length;
    case Sink::file:
        return self.writeToFile(data, length);
    }
    return 0;
}

size_t HttpTransfer::Impl::onUpload(char* buffer, size_t size, size_t count, void* user) {
    Impl& self = *static_cast<Impl*>(user);
    const size_t capacity = size * count;
    const size_t total = self.uploadBody_.size();
    if (self.uploadOffset_ >= total || capacity == 0)
        return 0;
    // The remainder of a division by 2048 goes first, then whole 2048-byte pieces.
    const size_t remainder = total % uploadPiece;
    const bool firstPiece = self.uploadOffset_ == 0 && remainder > 0;
    const size_t piece = std::min({firstPiece ? remainder : uploadPiece, capacity, total - self.uploadOffset_});
    if (!firstPiece)
        self.progress_.report(static_cast<int64_t>(self.uploadOffset_));
    std::memcpy(buffer, self.uploadBody_.data() + self.uploadOffset_, piece);
    self.uploadOffset_ += piece;
    self.lastActivity_ = Clock::now();
    return piece;
}

int HttpTransfer::Impl::onSeek(void* user, curl_off_t offset, int origin) {
    // curl rewinds the body when it must send it again (a redirect that keeps the method).
    Impl& self = *static_cast<Impl*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > self.uploadBody_.size())
        return CURL_SEEKFUNC_CANTSEEK;
    self.uploadOffset_ = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int HttpTransfer::Impl::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Impl& self = *static_cast<Impl*>(user);
    const Text reason = self.abortReason();
    if (reason.empty())
        return 0;
    self.abortText_ = reason;
    return 1; // aborts the transfer
}

int HttpTransfer::Impl::kernelReceiveBuffer() const {
    const int64_t rate = budget_ ? budget_->bytesPerSecond() : 0;
    if (rate <= 0 || rate >= kernelBufferFollowsBelow)
        return 0;
    return std::max(static_cast<int>(rate), smallestKernelBuffer);
}

void HttpTransfer::Impl::setKernelReceiveBuffer(curl_socket_t socket, int bytes) {
    // A refusal leaves the kernel's own buffer: the transfer works, only less evenly.
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0)
        kernelReceiveBuffer_ = bytes;
}

void HttpTransfer::Impl::followRateLimit() {
    if (!budget_ || socket_ == CURL_SOCKET_BAD)
        return;
    int wanted = kernelReceiveBuffer();
    if (wanted == 0 && kernelReceiveBuffer_ != 0)
        wanted = largestKernelBuffer;
    if (wanted != 0 && wanted != kernelReceiveBuffer_)
        setKernelReceiveBuffer(socket_, wanted);
}

int HttpTransfer::Impl::onSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
    Impl& self = *static_cast<Impl*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKOPT_OK;
    self.socket_ = socket;
    self.kernelReceiveBuffer_ = 0;
    // Set before connecting, so that the first window the server sees is already the small one.
    if (const int bytes = self.kernelReceiveBuffer(); bytes > 0)
        self.setKernelReceiveBuffer(socket, bytes);
    return CURL_SOCKOPT_OK;
}

int HttpTransfer::Impl::onCloseSocket(void* user, curl_socket_t socket) {
    Impl& self = *static_cast<Impl*>(user);
    if (socket == self.socket_) {
        self.socket_ = CURL_SOCKET_BAD;
        self.kernelReceiveBuffer_ = 0;
    }
    return ::close(socket);
}

int HttpTransfer::Impl::onConnected(void* user, char*, char*, int, int) {
    Impl& self = *static_cast<Impl*>(user);
    self.connected_ = true;
    self.lastActivity_ = Clock::now();
    return CURL_PREREQFUNC_OK;
}

} // namespace zd
