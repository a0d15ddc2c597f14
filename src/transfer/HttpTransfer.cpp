#include "transfer/HttpTransfer.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <utility>

#include "text/Codec.h"
#include "text/ProxyAddress.h"
#include "transfer/HttpTransferImpl.h"
#include "transfer/TransferAddress.h"
#include "transfer/WebAddress.h"

namespace zd {

namespace {

// Without a limit, far larger reads than curl's default 16 KiB: fewer callbacks and file
// writes per megabyte (512 KiB measured fastest on loopback, both to tmpfs and to disk).
constexpr long receiveBufferSize = 512 * 1024;
// Under a slow limit: half a second's worth at 8 KiB/s, and reads not so small that a
// limit lifted during the transfer leaves it doing a callback per kilobyte.
constexpr long smallestReceiveBuffer = 4 * 1024;
constexpr long redirectLimit = 5;
// How long one wait for the network may last: bounds how late a cancel or a stall is seen.
constexpr int pollTimeoutMs = 100;

template <typename T> bool setOpt(CURL* handle, CURLoption option, T value) {
    return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

// curl reads the socket no more than a buffer at a time and holds that buffer until the
// rate budget has let all of it into the file: under a limit the buffer is a tenth of a
// second's worth, so that the socket is read several times a second even when every
// transfer of the run shares the limit, and a server's send timeout never sees it idle.
// curl's buffer is fixed once a transfer runs, so it follows the limit of its start.
long receiveBufferFor(int64_t bytesPerSecond) {
    if (bytesPerSecond <= 0)
        return receiveBufferSize;
    return static_cast<long>(std::clamp<int64_t>(bytesPerSecond / 10, smallestReceiveBuffer, receiveBufferSize));
}

} // namespace

bool HttpTransfer::Impl::open(const Text& method, const Text& address) {
    dropRequest();
    lastError_.clear();
    const WebAddress parts(address, WebAddress::Reading::request);
    const Text host = parts.requestHost();
    // Port 0 (nothing or no number after the colon) means the scheme's own port.
    const int32_t written = parts.requestPort();
    const int32_t port = written == 0 ? (parts.secure() ? 443 : 80) : written;
    if (method.empty() || host.empty() || port < 0 || port > 65535) {
        lastError_ = "unusable method or address";
        return false;
    }
    if (!multi_) {
        multi_.reset(curl_multi_init());
        if (!multi_) {
            lastError_ = "curl_multi_init failed";
            return false;
        }
    }
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        lastError_ = "curl_easy_init failed";
        return false;
    }
    const std::string url = (parts.secure() ? "https://" : "http://") + cp936ToUtf8(host) + ":" + std::to_string(port) +
                            encodeRequestPath(parts.requestPath());
    // A proxy text that names no proxy fails the request: it never goes around it.
    const std::optional<std::string> proxyAddress = libcurlProxy(proxyAddress_);
    if (!proxyAddress) {
        lastError_ = "unusable proxy address";
        return false;
    }
    CURL* h = easy.get();
    HandleBasics basics;
    basics.url = url.c_str();
    basics.secure = parts.secure();
    basics.maxRedirects = redirectLimit;
    basics.proxy = proxyAddress->c_str();
    basics.errorBuffer = errorBuffer_;
    const bool ok = setUpHandle(h, basics) &&
                    setOpt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs_)) &&
                    setOpt(h, CURLOPT_BUFFERSIZE, receiveBufferSize) && setOpt(h, CURLOPT_HEADERFUNCTION, onHeader) &&
                    setOpt(h, CURLOPT_HEADERDATA, this) && setOpt(h, CURLOPT_WRITEFUNCTION, onBody) &&
                    setOpt(h, CURLOPT_WRITEDATA, this) && setOpt(h, CURLOPT_NOPROGRESS, 0L) &&
                    setOpt(h, CURLOPT_XFERINFOFUNCTION, onProgress) && setOpt(h, CURLOPT_XFERINFODATA, this) &&
                    setOpt(h, CURLOPT_PREREQFUNCTION, onConnected) && setOpt(h, CURLOPT_PREREQDATA, this);
    if (!ok) {
        lastError_ = "cannot set up the request";
        multi_.reset();
        return false;
    }
    easy_ = std::move(easy);
    method_ = toUpperCase(method);
    followRedirects_ = true;
    return true;
}

bool HttpTransfer::Impl::addHeader(const Text& name, const Text& value) {
    return easy_ && headers_.add(name, value);
}

bool HttpTransfer::Impl::configureRequest(const Bytes& body) {
    CURL* h = easy_.get();
    uploadBody_ = body;
    uploadOffset_ = 0;
    const bool withBody = !body.empty() || method_ == "POST";
    // How the connection is read depends on the limit the request starts under: the
    // buffer open set is replaced by the one for that limit.
    bool ok = setOpt(h, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr)) && setOpt(h, CURLOPT_NOBODY, 0L) &&
              setOpt(h, CURLOPT_BUFFERSIZE, receiveBufferFor(budget_ ? budget_->bytesPerSecond() : 0)) &&
              setOpt(h, CURLOPT_SOCKOPTFUNCTION, onSocket) && setOpt(h, CURLOPT_SOCKOPTDATA, this) &&
              setOpt(h, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket) && setOpt(h, CURLOPT_CLOSESOCKETDATA, this);
    if (withBody) {
        ok = ok && setOpt(h, CURLOPT_POST, 1L) &&
             setOpt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
             setOpt(h, CURLOPT_READFUNCTION, onUpload) && setOpt(h, CURLOPT_READDATA, this) &&
             setOpt(h, CURLOPT_SEEKFUNCTION, onSeek) && setOpt(h, CURLOPT_SEEKDATA, this);
        if (method_ != "POST")
            ok = ok && setOpt(h, CURLOPT_CUSTOMREQUEST, method_.c_str());
    } else if (method_ == "HEAD") {
        ok = ok && setOpt(h, CURLOPT_NOBODY, 1L);
    } else {
        ok = ok && setOpt(h, CURLOPT_HTTPGET, 1L);
        if (method_ != "GET")
            ok = ok && setOpt(h, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }

    HeaderList list;
    ok = ok && appendHeaderLines(list, headers_.lines(withBody));
    ok = ok && setOpt(h, CURLOPT_HTTPHEADER, list.get());
    headerList_ = std::move(list); // curl reads the list until the transfer ends

    if (!ok)
        lastError_ = "cannot set up the request";
    return ok;
}

bool HttpTransfer::Impl::send(const Bytes& body, TransferProgressRoutine routine, int32_t tag) {
    resetExchange();
    lastError_.clear();
    failure_ = TransferError::none;
    if (!easy_) {
        lastError_ = "no request is open";
        return false;
    }
    if (!configureRequest(body))
        return false;
    progress_.start(std::move(routine), tag, static_cast<int64_t>(body.size()));
    lastActivity_ = Clock::now();
    const CURLMcode added = curl_multi_add_handle(multi_.get(), easy_.get());
    if (added != CURLM_OK) {
        progress_.end(false);
        lastError_ = curl_multi_strerror(added);
        return false;
    }
    attached_ = true;
    drive([this] { return finalBlock_ || bodyWaiting_; });
    // A redirect loop ends in an error after a complete block; that is no answer.
    sent_ = finalBlock_ || bodyWaiting_ || (finished_ && result_ == CURLE_OK && blockComplete_);
    progress_.end(sent_);
    if (!sent_)
        fail(TransferError::other, "no response");
    return sent_;
}

bool HttpTransfer::Impl::receiveToFile(std::filesystem::path& folder, const Text& fileName, const ReceivePlan& plan,
                                       TransferProgressRoutine routine, int32_t tag) {
    lastError_.clear();
    failure_ = TransferError::none;
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        fail(TransferError::writeFailed, "no such folder");
        return false;
    }
    if (folder.native().back() != '/')
        folder += '/';
    if (!bodyReady() || fileName.empty()) {
        fail(TransferError::other, fileName.empty() ? "no file name" : "no response to read");
        return false;
    }
    bodyTaken_ = true;
    if (status_ < 200 || status_ > 299) {
        // An error page is no track: nothing is written and a good earlier copy stays.
        fail(TransferError::badStatus, "status " + std::to_string(status_));
        return false;
    }
    const std::optional<int64_t> length = announcedLengthIn(rawHeaders_);
    if (!length) {
        // A length that fits no file cannot tell a whole body from a cut one.
        fail(TransferError::badLength, "unusable Content-Length: " + headerValue("Content-Length"));
        return false;
    }
    const int64_t announced = *length;
    const int64_t fileTotal = plan.fileTotal >= 0 ? plan.fileTotal : announced >= 0 ? plan.appendAt + announced : -1;
    file_.setKeepPartOnFailure(plan.keepPartOnFailure);
    const bool opened =
        plan.appendAt > 0 ? file_.openToAppend(folder, fileName, plan.appendAt) : file_.create(folder, fileName);
    if (!opened) {
        fail(file_.heldElsewhere() ? TransferError::fileBusy : TransferError::writeFailed, file_.error());
        return false;
    }
    if (plan.appendAt == 0 && !plan.partOrigin.empty())
        file_.setOrigin(plan.partOrigin);
    progress_.start(std::move(routine), tag, fileTotal > 0 ? fileTotal : 0);
    received_ = plan.appendAt;
    speedWindowStart_ = Clock::now();
    speedWindowBytes_ = received_;
    writeFailed_ = false;
    bodyRefused_ = false;
    vetFirstPiece_ = plan.vetFirstPiece;
    sink_ = Sink::file;
    // The time between send and now is the caller's, not a stall.
    lastActivity_ = Clock::now();
    resume();
    drive([] { return false; });
    vetFirstPiece_ = nullptr;

    bool ok = finished_ && result_ == CURLE_OK && !writeFailed_;
    if (ok && fileTotal >= 0 && received_ != fileTotal) {
        ok = false;
        fail(TransferError::shortBody,
             "received " + std::to_string(received_) + " of " + std::to_string(fileTotal) + " bytes");
    }
    file_.setAlternativeNames(plan.alternativeNames);
    if (!file_.finish(ok, plan.beforeRename) && ok) {
        ok = false;
        fail(file_.heldElsewhere() ? TransferError::fileBusy : TransferError::writeFailed, file_.error());
    }
    if (ok && fileTotal < 0)
        progress_.setTotal(received_);
    progress_.end(ok);
    return ok;
}

void HttpTransfer::Impl::fail(TransferError kind, const Text& reason) {
    if (lastError_.empty())
        lastError_ = reason;
    if (failure_ == TransferError::none)
        failure_ = kind;
}

TransferError HttpTransfer::Impl::kindOf(CURLcode result) const {
    switch (result) {
    case CURLE_ABORTED_BY_CALLBACK:
        return cancel_ && cancel_->load() ? TransferError::cancelled : TransferError::stalled;
    case CURLE_WRITE_ERROR:
        // A cancel seen while the body waited on the rate budget.
        if (cancel_ && cancel_->load())
            return TransferError::cancelled;
        return writeFailed_   ? TransferError::writeFailed
               : bodyRefused_ ? TransferError::bodyRefused
                              : TransferError::other;
    default:
        return networkErrorOf(result);
    }
}

Bytes HttpTransfer::Impl::responseBody() {
    if (!bodyCache_.empty() || !bodyReady())
        return bodyCache_;
    bodyTaken_ = true;
    sink_ = Sink::memory;
    lastActivity_ = Clock::now();
    resume();
    drive([] { return false; });
    if (!finished_ || result_ != CURLE_OK)
        bodyCache_.clear();
    return bodyCache_;
}

bool HttpTransfer::Impl::close() {
    dropRequest();
    multi_.reset();
    proxyAddress_.clear();
    return true;
}

bool HttpTransfer::Impl::setFollowRedirects(bool follow) {
    if (!easy_ || !setOpt(easy_.get(), CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L))
        return false;
    followRedirects_ = follow;
    return true;
}

bool HttpTransfer::Impl::setTimeouts(int32_t milliseconds) {
    if (milliseconds <= 0)
        return false;
    connectTimeoutMs_ = milliseconds;
    stallTimeoutMs_ = milliseconds;
    return !easy_ || setOpt(easy_.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(milliseconds));
}

template <typename Enough> void HttpTransfer::Impl::drive(Enough enough) {
    while (!finished_ && !enough()) {
        if (const Text reason = abortReason(); !reason.empty()) {
            finish(CURLE_ABORTED_BY_CALLBACK, reason);
            return;
        }
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi_.get(), &running);
        if (performed != CURLM_OK) {
            finish(CURLE_FAILED_INIT, curl_multi_strerror(performed));
            return;
        }
        collectDone();
        if (finished_ || enough())
            return;
        const CURLMcode polled = curl_multi_poll(multi_.get(), nullptr, 0, pollTimeoutMs, nullptr);
        if (polled != CURLM_OK) {
            finish(CURLE_FAILED_INIT, curl_multi_strerror(polled));
            return;
        }
    }
}

void HttpTransfer::Impl::collectDone() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get())
            finish(message->data.result, errorBuffer_);
    }
}

void HttpTransfer::Impl::finish(CURLcode result, const Text& reason) {
    finished_ = true;
    result_ = result;
    if (result != CURLE_OK) {
        if (result == CURLE_ABORTED_BY_CALLBACK && !abortText_.empty())
            fail(kindOf(result), abortText_);
        else
            fail(kindOf(result), reason.empty() ? Text(curl_easy_strerror(result)) : reason);
    }
    detach();
}

void HttpTransfer::Impl::detach() {
    if (!attached_)
        return;
    attached_ = false;
    const CURLMcode removed = curl_multi_remove_handle(multi_.get(), easy_.get());
    if (removed != CURLM_OK && lastError_.empty())
        lastError_ = curl_multi_strerror(removed);
}

void HttpTransfer::Impl::dropRequest() {
    progress_.end(false);
    detach();
    easy_.reset();
    headerList_.reset(); // after the handle that points at it
    headers_.clear();
    resetExchange();
}

void HttpTransfer::Impl::resetExchange() {
    detach();
    rawHeaders_.clear();
    bodyCache_.clear();
    status_ = 0;
    sink_ = Sink::hold;
    blockComplete_ = false;
    finalBlock_ = false;
    bodyWaiting_ = false;
    sent_ = false;
    bodyTaken_ = false;
    finished_ = false;
    result_ = CURLE_OK;
    connected_ = false;
    abortText_.clear();
    errorBuffer_[0] = '\0';
}

void HttpTransfer::Impl::resume() {
    if (finished_ || !attached_)
        return;
    // Hands over the bytes held back since send, through onBody, before it returns.
    const CURLcode resumed = curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    if (resumed != CURLE_OK)
        finish(resumed, errorBuffer_);
}

HttpTransfer::HttpTransfer() : impl_(std::make_unique<Impl>()) {}

HttpTransfer::~HttpTransfer() = default;

bool HttpTransfer::open(const Text& method, const Text& address) {
    return impl_->open(method, address);
}

bool HttpTransfer::addHeader(const Text& name, const Text& value) {
    return impl_->addHeader(name, value);
}

bool HttpTransfer::send(const Bytes& body, TransferProgressRoutine routine, int32_t tag) {
    return impl_->send(body, std::move(routine), tag);
}

bool HttpTransfer::receiveToFile(std::filesystem::path& folder, const Text& fileName, TransferProgressRoutine routine,
                                 int32_t tag) {
    return impl_->receiveToFile(folder, fileName, ReceivePlan{}, std::move(routine), tag);
}

bool HttpTransfer::receiveToFile(std::filesystem::path& folder, const Text& fileName, const ReceivePlan& plan,
                                 TransferProgressRoutine routine, int32_t tag) {
    return impl_->receiveToFile(folder, fileName, plan, std::move(routine), tag);
}

Text HttpTransfer::headerValue(const Text& name) const {
    return impl_->headerValue(name);
}

Text HttpTransfer::rawHeaders() const {
    return impl_->rawHeaders_;
}

int32_t HttpTransfer::statusCode() const {
    return impl_->status_;
}

Text HttpTransfer::lastError() const {
    return impl_->lastError_;
}

TransferError HttpTransfer::lastFailure() const {
    return impl_->failure_;
}

bool HttpTransfer::close() {
    return impl_->close();
}

bool HttpTransfer::setFollowRedirects(bool follow) {
    return impl_->setFollowRedirects(follow);
}

bool HttpTransfer::setProxy(const Text& address) {
    impl_->proxyAddress_ = address;
    return true;
}

bool HttpTransfer::setTimeouts(int32_t milliseconds) {
    return impl_->setTimeouts(milliseconds);
}

Bytes HttpTransfer::responseBody() {
    return impl_->responseBody();
}

void HttpTransfer::setCancelFlag(CancelFlag flag) {
    impl_->cancel_ = std::move(flag);
}

void HttpTransfer::setRateBudget(std::shared_ptr<RateBudget> budget) {
    impl_->budget_ = std::move(budget);
}

Text HttpTransfer::savedName() const {
    return impl_->savedName();
}

bool HttpTransfer::replacedOddPartialFile() const {
    return impl_->replacedOddPartialFile();
}

int HttpTransfer::lastSystemError() const {
    return impl_->lastSystemError();
}

void HttpTransfer::setPatience(const TransferPatience& patience) {
    // Bounded so that the bytes one span must bring, and the stall bound in milliseconds,
    // cannot overflow.
    constexpr int32_t longestStall = INT32_MAX / 1000;
    constexpr int64_t fastest = int64_t{1} << 40;
    constexpr int32_t longestSpan = 7 * 24 * 3600;
    impl_->stallTimeoutMs_ = patience.stallSeconds > 0 ? std::min(patience.stallSeconds, longestStall) * 1000 : 0;
    const bool bounded = patience.minimumBytesPerSecond > 0 && patience.minimumSpeedSeconds > 0;
    impl_->minimumSpeed_ = bounded ? std::min(patience.minimumBytesPerSecond, fastest) : 0;
    impl_->minimumSpeedSeconds_ = bounded ? std::min(patience.minimumSpeedSeconds, longestSpan) : 0;
}

} // namespace zd
