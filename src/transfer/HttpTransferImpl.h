#pragma once
// The libcurl side of HttpTransfer, shared by HttpTransfer.cpp (the requests and the
// loop that drives them) and HttpTransferCallbacks.cpp (what curl calls back during
// that loop). Private to those two: it brings in curl.h, which HttpTransfer.h keeps out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <curl/curl.h>

#include "transfer/CurlHandle.h"
#include "transfer/HttpTransfer.h"
#include "transfer/PartialFile.h"
#include "transfer/RateBudget.h"
#include "transfer/RequestHeaderList.h"
#include "transfer/ResponseHeaders.h"
#include "transfer/TransferProgress.h"

namespace zd {

class HttpTransfer::Impl {
public:
    ~Impl() { close(); }

    bool open(const Text& method, const Text& address);
    bool addHeader(const Text& name, const Text& value);
    bool send(const Bytes& body, TransferProgressRoutine routine, int32_t tag);
    bool receiveToFile(std::filesystem::path& folder, const Text& fileName, const ReceivePlan& plan,
                       TransferProgressRoutine routine, int32_t tag);
    Text headerValue(const Text& name) const { return headerValueIn(rawHeaders_, name); }
    bool close();
    bool setFollowRedirects(bool follow);
    bool setTimeouts(int32_t milliseconds);
    Bytes responseBody();
    bool replacedOddPartialFile() const { return file_.replacedOddPart(); }
    Text savedName() const { return file_.finalName(); }
    int lastSystemError() const { return failure_ == TransferError::writeFailed ? file_.systemError() : 0; }

    Text proxyAddress_;
    Text rawHeaders_;
    Bytes bodyCache_;
    int32_t status_ = 0;
    Text lastError_;
    TransferError failure_ = TransferError::none;
    CancelFlag cancel_;
    std::shared_ptr<RateBudget> budget_;
    int32_t connectTimeoutMs_ = 60 * 1000;
    // As TransferPatience's defaults.
    int32_t stallTimeoutMs_ = TransferPatience{}.stallSeconds * 1000;
    int64_t minimumSpeed_ = TransferPatience{}.minimumBytesPerSecond; // 0 lifts the bound
    int32_t minimumSpeedSeconds_ = TransferPatience{}.minimumSpeedSeconds;

private:
    using Clock = std::chrono::steady_clock;
    struct MultiDeleter {
        void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
    };
    using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

    enum class Sink { hold, file, memory };

    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    static size_t onUpload(char* buffer, size_t size, size_t count, void* user);
    static int onSeek(void* user, curl_off_t offset, int origin);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int onConnected(void* user, char*, char*, int, int);
    static int onSocket(void* user, curl_socket_t socket, curlsocktype purpose);
    static int onCloseSocket(void* user, curl_socket_t socket);

    // SO_RCVBUF for the connection under the budget's current limit; 0 leaves the kernel's own.
    int kernelReceiveBuffer() const;
    void setKernelReceiveBuffer(curl_socket_t socket, int bytes);
    // A limit changed while the transfer runs: the connection's kernel buffer follows it.
    void followRateLimit();

    bool configureRequest(const Bytes& body);
    template <typename Enough> void drive(Enough enough);
    void collectDone();
    void finish(CURLcode result, const Text& reason);
    void detach();
    void dropRequest();
    void resetExchange();
    void resume();
    Text abortReason();
    bool bodyReady() const { return sent_ && !bodyTaken_ && easy_; }
    size_t writeToFile(const char* data, size_t length);
    void fail(TransferError kind, const Text& reason);
    TransferError kindOf(CURLcode result) const;

    MultiHandle multi_; // outlives requests: it keeps connections for reuse
    EasyHandle easy_;
    bool attached_ = false;
    HeaderList headerList_;
    RequestHeaderList headers_;
    Text method_;
    bool followRedirects_ = true;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    Text abortText_;

    // The exchange under way.
    Sink sink_ = Sink::hold;
    bool blockComplete_ = false;
    bool finalBlock_ = false;
    bool bodyWaiting_ = false; // body bytes are held back by curl until they are read
    bool sent_ = false;
    bool bodyTaken_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    bool connected_ = false;
    // The socket of the connection last made, while curl holds it open (curl 7.88 tells
    // the active socket only once a transfer is done), and what SO_RCVBUF was last set
    // to on it; 0 while untouched.
    curl_socket_t socket_ = CURL_SOCKET_BAD;
    int kernelReceiveBuffer_ = 0;
    Clock::time_point lastActivity_;
    Bytes uploadBody_;
    size_t uploadOffset_ = 0;
    PartialFile file_;
    int64_t received_ = 0;
    // The span the minimum speed is measured over: its start and the bytes received then.
    Clock::time_point speedWindowStart_;
    int64_t speedWindowBytes_ = 0;
    bool writeFailed_ = false;
    bool bodyRefused_ = false;
    std::function<Text(const char*, size_t)> vetFirstPiece_; // cleared once it has seen a piece
    TransferProgress progress_;
};

} // namespace zd
