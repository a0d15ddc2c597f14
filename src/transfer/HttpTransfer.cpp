#include "transfer/HttpTransfer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include "text/Codec.h"
#include "transfer/ProgressWatcher.h"
#include "transfer/TransferAddress.h"

namespace zd {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

constexpr size_t uploadPiece = 2048;
// Far larger reads than curl's default 16 KiB: fewer callbacks and file writes per megabyte
// (512 KiB measured fastest on loopback, both to tmpfs and to disk).
constexpr long receiveBufferSize = 512 * 1024;
constexpr long redirectLimit = 5;
constexpr int32_t defaultConnectTimeoutMs = 60 * 1000;
constexpr int32_t defaultStallTimeoutMs = 30 * 1000;
// How long one wait for the network may last: bounds how late a cancel or a stall is seen.
constexpr int pollTimeoutMs = 100;

int64_t millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

template <typename T> bool setOpt(CURL* handle, CURLoption option, T value) {
    return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

Text trimBlanks(const Text& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The header lines of a block, without their line ends; the status line is skipped.
std::vector<Text> headerLines(const Text& block) {
    std::vector<Text> lines;
    size_t pos = block.find('\n');
    while (pos != Text::npos && pos + 1 < block.size()) {
        const size_t next = block.find('\n', pos + 1);
        Text line = block.substr(pos + 1, next == Text::npos ? Text::npos : next - pos - 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        pos = next;
    }
    return lines;
}

// The value after "name:" when the line carries that name, in any letter case.
bool headerOfLine(const Text& line, const Text& lowerName, Text& value) {
    if (line.size() <= lowerName.size() || line[lowerName.size()] != ':')
        return false;
    if (toLowerCase(line.substr(0, lowerName.size())) != lowerName)
        return false;
    value = trimBlanks(line.substr(lowerName.size() + 1));
    return true;
}

// The request target as it goes on the wire: UTF-8, with blanks, controls and
// non-ASCII bytes percent-encoded.
std::string encodePath(const Text& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char byte : cp936ToUtf8(path)) {
        if (byte <= 0x20 || byte >= 0x7f) {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0f];
        } else {
            encoded += static_cast<char>(byte);
        }
    }
    return encoded;
}

int32_t statusOfLine(const Text& block) {
    // "HTTP/1.1 200 OK": the three digits after the first blank.
    const size_t blank = block.find(' ');
    if (blank == Text::npos || blank + 4 > block.size())
        return 0;
    int32_t status = 0;
    for (size_t i = blank + 1; i < blank + 4; ++i) {
        if (block[i] < '0' || block[i] > '9')
            return 0;
        status = status * 10 + (block[i] - '0');
    }
    return status;
}

} // namespace

class HttpTransfer::Impl {
public:
    ~Impl() { close(); }

    bool open(const Text& method, const Text& address);
    bool addHeader(const Text& name, const Text& value);
    bool send(const Bytes& body, TransferProgressRoutine routine, int32_t tag);
    bool receiveToFile(Text& folder, const Text& fileName, TransferProgressRoutine routine, int32_t tag);
    Text headerValue(const Text& name) const;
    bool close();
    bool setOption(int32_t option, int32_t value);
    bool setTimeouts(int32_t milliseconds);
    Bytes responseBody();
    Text cookies() const;

    Text proxyAddress_, proxyUser_, proxyPassword_, serverUser_, serverPassword_;
    Text rawHeaders_;
    Bytes bodyCache_;
    int32_t status_ = 0;
    Text lastError_;
    CancelFlag cancel_;
    int32_t connectTimeoutMs_ = defaultConnectTimeoutMs;
    int32_t stallTimeoutMs_ = defaultStallTimeoutMs;

private:
    enum class Sink { hold, file, memory };

    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    static size_t onUpload(char* buffer, size_t size, size_t count, void* user);
    static int onSeek(void* user, curl_off_t offset, int origin);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int onConnected(void* user, char*, char*, int, int);

    bool configureRequest(const Bytes& body);
    template <typename Enough> void drive(Enough enough);
    void collectDone();
    void finish(CURLcode result, const Text& reason);
    void detach();
    void dropRequest();
    void resetExchange();
    void resume();
    Text abortReason() const;
    bool bodyReady() const { return sent_ && !bodyTaken_ && easy_; }
    int64_t announcedLength() const;
    size_t writeToFile(const char* data, size_t length);
    void startProgress(TransferProgressRoutine routine, int32_t tag, int64_t total);
    void endProgress(bool succeeded);

    MultiHandle multi_; // outlives requests: it keeps connections for reuse
    EasyHandle easy_;
    bool attached_ = false;
    HeaderList headerList_;
    std::vector<std::pair<Text, Text>> headers_; // lower-case name, whole line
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
    Clock::time_point lastActivity_;
    Bytes uploadBody_;
    size_t uploadOffset_ = 0;
    int fd_ = -1;
    int64_t received_ = 0;
    bool writeFailed_ = false;
    std::shared_ptr<ProgressRecord> record_;
    std::unique_ptr<ProgressWatcher> watcher_;
    Clock::time_point progressStart_;
};

bool HttpTransfer::Impl::open(const Text& method, const Text& address) {
    dropRequest();
    lastError_.clear();
    const TransferAddress parts = splitTransferAddress(address);
    // Port 0 (nothing or no number after the colon) means the scheme's own port.
    const int32_t port = parts.port == 0 ? (parts.secure ? 443 : 80) : parts.port;
    if (method.empty() || parts.host.empty() || port < 0 || port > 65535) {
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
    const std::string url = (parts.secure ? "https://" : "http://") + cp936ToUtf8(parts.host) + ":" +
                            std::to_string(port) + encodePath(parts.path);
    const std::string proxy = cp936ToUtf8(proxyAddress_);
    CURL* h = easy.get();
    // An empty proxy keeps the environment's proxy settings out: the connection goes direct.
    const bool ok = setOpt(h, CURLOPT_ERRORBUFFER, errorBuffer_) && setOpt(h, CURLOPT_URL, url.c_str()) &&
                    setOpt(h, CURLOPT_NOSIGNAL, 1L) && setOpt(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
                    setOpt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") && setOpt(h, CURLOPT_FOLLOWLOCATION, 1L) &&
                    setOpt(h, CURLOPT_MAXREDIRS, redirectLimit) &&
                    setOpt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs_)) &&
                    setOpt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
                    setOpt(h, CURLOPT_BUFFERSIZE, receiveBufferSize) && setOpt(h, CURLOPT_PROXY, proxy.c_str()) &&
                    setOpt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && setOpt(h, CURLOPT_HEADERFUNCTION, onHeader) &&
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
    // A line break inside would smuggle in lines the caller never added.
    if (!easy_ || name.empty() || name.find_first_of(":\r\n") != Text::npos ||
        value.find_first_of("\r\n") != Text::npos)
        return false;
    const Text lowerName = toLowerCase(name);
    const Text line = name + ":" + value;
    for (auto& [knownName, knownLine] : headers_) {
        if (knownName == lowerName) {
            knownLine = line;
            return true;
        }
    }
    headers_.emplace_back(lowerName, line);
    return true;
}

bool HttpTransfer::Impl::configureRequest(const Bytes& body) {
    CURL* h = easy_.get();
    uploadBody_ = body;
    uploadOffset_ = 0;
    const bool withBody = !body.empty() || method_ == "POST";
    bool ok = setOpt(h, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr)) && setOpt(h, CURLOPT_NOBODY, 0L);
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

    // The caller's lines, then "Name:" lines that keep out what curl would add on its own.
    HeaderList list;
    auto append = [&list](const Text& line) {
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer)
            return false;
        list.release();
        list.reset(longer);
        return true;
    };
    auto given = [this](const char* lowerName) {
        for (const auto& header : headers_)
            if (header.first == lowerName)
                return true;
        return false;
    };
    for (const auto& header : headers_)
        ok = ok && append(header.second);
    if (!given("accept"))
        ok = ok && append("Accept:");
    if (withBody && !given("content-type"))
        ok = ok && append("Content-Type:");
    if (withBody && !given("expect"))
        ok = ok && append("Expect:");
    ok = ok && setOpt(h, CURLOPT_HTTPHEADER, list.get());
    headerList_ = std::move(list); // curl reads the list until the transfer ends

    const std::string serverUser = cp936ToUtf8(serverUser_);
    const std::string serverPassword = cp936ToUtf8(serverPassword_);
    if (!serverUser.empty())
        ok = ok && setOpt(h, CURLOPT_USERNAME, serverUser.c_str()) &&
             setOpt(h, CURLOPT_PASSWORD, serverPassword.c_str()) &&
             setOpt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    const std::string proxyUser = cp936ToUtf8(proxyUser_);
    const std::string proxyPassword = cp936ToUtf8(proxyPassword_);
    if (!proxyUser.empty())
        ok = ok && setOpt(h, CURLOPT_PROXYUSERNAME, proxyUser.c_str()) &&
             setOpt(h, CURLOPT_PROXYPASSWORD, proxyPassword.c_str()) &&
             setOpt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (!ok)
        lastError_ = "cannot set up the request";
    return ok;
}

bool HttpTransfer::Impl::send(const Bytes& body, TransferProgressRoutine routine, int32_t tag) {
    resetExchange();
    lastError_.clear();
    if (!easy_) {
        lastError_ = "no request is open";
        return false;
    }
    if (!configureRequest(body))
        return false;
    if (routine)
        startProgress(std::move(routine), tag, static_cast<int64_t>(body.size()));
    lastActivity_ = Clock::now();
    const CURLMcode added = curl_multi_add_handle(multi_.get(), easy_.get());
    if (added != CURLM_OK) {
        endProgress(false);
        lastError_ = curl_multi_strerror(added);
        return false;
    }
    attached_ = true;
    drive([this] { return finalBlock_ || bodyWaiting_; });
    // A redirect loop ends in an error after a complete block; that is no answer.
    sent_ = finalBlock_ || bodyWaiting_ || (finished_ && result_ == CURLE_OK && blockComplete_);
    endProgress(sent_);
    if (!sent_ && lastError_.empty())
        lastError_ = "no response";
    return sent_;
}

bool HttpTransfer::Impl::receiveToFile(Text& folder, const Text& fileName, TransferProgressRoutine routine,
                                       int32_t tag) {
    lastError_.clear();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(cp936ToUtf8(folder), error)) {
        lastError_ = "no such folder";
        return false;
    }
    if (folder.back() != '/')
        folder += '/';
    if (!bodyReady() || fileName.empty()) {
        lastError_ = fileName.empty() ? "no file name" : "no response to read";
        return false;
    }
    bodyTaken_ = true;
    if (status_ < 200 || status_ > 299) {
        // An error page is no track: nothing is written and a good earlier copy stays.
        lastError_ = "status " + std::to_string(status_);
        return false;
    }
    const int64_t announced = announcedLength();
    const std::string target = cp936ToUtf8(folder) + cp936ToUtf8(fileName);
    const std::string partial = target + ".part";
    fd_ = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        lastError_ = "cannot create " + partial + ": " + std::strerror(errno);
        return false;
    }
    if (routine)
        startProgress(std::move(routine), tag, announced > 0 ? announced : 0);
    received_ = 0;
    writeFailed_ = false;
    sink_ = Sink::file;
    // The time between send and now is the caller's, not a stall.
    lastActivity_ = Clock::now();
    resume();
    drive([] { return false; });

    bool ok = finished_ && result_ == CURLE_OK && !writeFailed_;
    if (ok && announced >= 0 && received_ != announced) {
        ok = false;
        lastError_ = "received " + std::to_string(received_) + " of " + std::to_string(announced) + " bytes";
    }
    if (::close(fd_) != 0 && ok) {
        ok = false;
        lastError_ = std::string("cannot write the file: ") + std::strerror(errno);
    }
    fd_ = -1;
    if (ok && std::rename(partial.c_str(), target.c_str()) != 0) {
        ok = false;
        lastError_ = "cannot rename to " + target + ": " + std::strerror(errno);
    }
    if (!ok)
        ::unlink(partial.c_str());
    if (ok && record_ && announced < 0)
        record_->total.store(received_);
    endProgress(ok);
    return ok;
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

Text HttpTransfer::Impl::headerValue(const Text& name) const {
    if (name.empty())
        return rawHeaders_;
    const Text lowerName = toLowerCase(name);
    Text value;
    for (const Text& line : headerLines(rawHeaders_))
        if (headerOfLine(line, lowerName, value))
            return value;
    return {};
}

Text HttpTransfer::Impl::cookies() const {
    Text pairs;
    Text value;
    for (const Text& line : headerLines(rawHeaders_)) {
        if (!headerOfLine(line, "set-cookie", value))
            continue;
        const Text pair = trimBlanks(value.substr(0, value.find(';')));
        if (pair.empty())
            continue;
        if (!pairs.empty())
            pairs += "; ";
        pairs += pair;
    }
    return pairs;
}

bool HttpTransfer::Impl::close() {
    dropRequest();
    multi_.reset();
    proxyAddress_.clear();
    proxyUser_.clear();
    proxyPassword_.clear();
    serverUser_.clear();
    serverPassword_.clear();
    return true;
}

bool HttpTransfer::Impl::setOption(int32_t option, int32_t value) {
    // Only options that take a long: anything else would be read as the wrong type.
    if (!easy_ || option <= 0 || option >= CURLOPTTYPE_OBJECTPOINT)
        return false;
    if (curl_easy_setopt(easy_.get(), static_cast<CURLoption>(option), static_cast<long>(value)) != CURLE_OK)
        return false;
    if (option == CURLOPT_FOLLOWLOCATION)
        followRedirects_ = value != 0;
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
    if (result != CURLE_OK && lastError_.empty()) {
        if (result == CURLE_ABORTED_BY_CALLBACK && !abortText_.empty())
            lastError_ = abortText_;
        else
            lastError_ = reason.empty() ? Text(curl_easy_strerror(result)) : reason;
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
    endProgress(false);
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

Text HttpTransfer::Impl::abortReason() const {
    if (cancel_ && cancel_->load())
        return "cancelled";
    // The connect has its own bound; the stall clock runs once a connection stands.
    if (connected_ && stallTimeoutMs_ > 0 && millisecondsSince(lastActivity_) > stallTimeoutMs_)
        return "nothing received for " + std::to_string(stallTimeoutMs_) + " ms";
    return {};
}

int64_t HttpTransfer::Impl::announcedLength() const {
    // A body sent in chunks has no length, whatever a Content-Length line says.
    if (!headerValue("Transfer-Encoding").empty())
        return -1;
    const Text value = headerValue("Content-Length");
    if (value.empty() || value[0] < '0' || value[0] > '9')
        return -1;
    return static_cast<int64_t>(textToNumber(value));
}

size_t HttpTransfer::Impl::writeToFile(const char* data, size_t length) {
    size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd_, data + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeFailed_ = true;
            lastError_ = std::string("cannot write the file: ") + std::strerror(errno);
            return 0; // aborts the transfer
        }
        written += static_cast<size_t>(n);
    }
    received_ += static_cast<int64_t>(length);
    if (record_) {
        record_->elapsed.store(millisecondsSince(progressStart_));
        record_->done.store(received_);
    }
    return length;
}

void HttpTransfer::Impl::startProgress(TransferProgressRoutine routine, int32_t tag, int64_t total) {
    record_ = std::make_shared<ProgressRecord>();
    record_->routine = std::move(routine);
    record_->tag = tag;
    record_->total.store(total);
    progressStart_ = Clock::now();
    watcher_ = std::make_unique<ProgressWatcher>(record_);
}

void HttpTransfer::Impl::endProgress(bool succeeded) {
    if (watcher_) {
        if (succeeded)
            watcher_->finish();
        else
            watcher_->abandon();
    }
    watcher_.reset();
    record_.reset();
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
        self.status_ = statusOfLine(self.rawHeaders_);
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
    if (!firstPiece && self.record_) {
        self.record_->elapsed.store(millisecondsSince(self.progressStart_));
        self.record_->done.store(static_cast<int64_t>(self.uploadOffset_));
    }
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

int HttpTransfer::Impl::onConnected(void* user, char*, char*, int, int) {
    Impl& self = *static_cast<Impl*>(user);
    self.connected_ = true;
    self.lastActivity_ = Clock::now();
    return CURL_PREREQFUNC_OK;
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

bool HttpTransfer::receiveToFile(Text& folder, const Text& fileName, TransferProgressRoutine routine, int32_t tag) {
    return impl_->receiveToFile(folder, fileName, std::move(routine), tag);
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

bool HttpTransfer::close() {
    return impl_->close();
}

bool HttpTransfer::setOption(int32_t option, int32_t value) {
    return impl_->setOption(option, value);
}

bool HttpTransfer::setProxy(const Text& address, const Text& user, const Text& password) {
    impl_->proxyAddress_ = address;
    impl_->proxyUser_ = user;
    impl_->proxyPassword_ = password;
    return true;
}

bool HttpTransfer::setTimeouts(int32_t milliseconds) {
    return impl_->setTimeouts(milliseconds);
}

bool HttpTransfer::setServerCredentials(const Text& user, const Text& password) {
    impl_->serverUser_ = user;
    impl_->serverPassword_ = password;
    return true;
}

Bytes HttpTransfer::responseBody() {
    return impl_->responseBody();
}

Text HttpTransfer::responseText() {
    return utf8ToCp936(impl_->responseBody());
}

Text HttpTransfer::cookies() const {
    return impl_->cookies();
}

Text HttpTransfer::redirectLocation() const {
    return impl_->headerValue("Location");
}

void HttpTransfer::setCancelFlag(CancelFlag flag) {
    impl_->cancel_ = std::move(flag);
}

void HttpTransfer::setStallTimeoutSeconds(int32_t seconds) {
    constexpr int32_t longest = INT32_MAX / 1000;
    impl_->stallTimeoutMs_ = seconds > 0 ? std::min(seconds, longest) * 1000 : 0;
}

} // namespace zd
