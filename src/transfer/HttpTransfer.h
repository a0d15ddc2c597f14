#pragma once
// One HTTP request from beginning to end, synchronous for its caller: open on a
// method and an address, add headers, send (returns once the response's header
// block is in), then stream the body into a file while a watcher thread reports
// progress. Used by one thread; only the cancel flag may be touched by another.
//
// The request carries exactly the caller's headers plus what HTTP itself needs
// (Host, and Content-Length for a body): no User-Agent, Accept or Accept-Encoding
// of the stack's own. Redirects are followed up to a small limit (from an HTTPS
// request only to HTTPS); a redirect loop fails the send.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "text/Text.h"
#include "transfer/PartialFile.h"
#include "transfer/ProgressRecord.h"
#include "transfer/TransferError.h"

namespace zd {

class RateBudget;

// How receiveToFile treats the partial file beyond starting it anew.
struct ReceivePlan {
    // Bytes already in "<fileName>.part" that this body continues; 0 starts the file anew.
    int64_t appendAt = 0;
    // The complete file's size when the caller knows it (from a Content-Range); -1 means
    // appendAt plus the announced length. The file is renamed into place only at that size.
    int64_t fileTotal = -1;
    // A failure leaves a ".part" file that has bytes in it, for a later request to continue.
    bool keepPartOnFailure = false;
    // Kept with a ".part" started anew (PartialFile::setOrigin): what it holds the start of.
    std::string partOrigin;
    // Sees the body's first piece before anything is written; a non-empty answer (the
    // reason) refuses the body and fails the transfer.
    std::function<Text(const char* data, size_t length)> vetFirstPiece;
    // Sees the complete file before it takes its name (PartialFile::finish).
    FinishingStep beforeRename;
    // When set, the complete file never replaces one at its name: it takes the
    // first free alternative instead (PartialFile::setAlternativeNames).
    AlternativeName alternativeNames;
};

// How long a transfer bears with a server that sends little or nothing before it fails as
// stalled. Time spent waiting on a rate budget counts against neither bound.
struct TransferPatience {
    int32_t stallSeconds = 30; // nothing received for this long; 0 lifts the bound
    // A body that brings less than minimumBytesPerSecond * minimumSpeedSeconds in any such
    // span; a non-positive value lifts the bound.
    int64_t minimumBytesPerSecond = 1024;
    int32_t minimumSpeedSeconds = 60;
};

// Another thread sets *flag = true to abort a running transfer; the transfer then fails.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class HttpTransfer {
public:
    HttpTransfer();
    ~HttpTransfer(); // close()
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Prepares a request; nothing connects before send. A second open on the same
    // object keeps its connections for reuse and replaces the request.
    bool open(const Text& method, const Text& address);
    // Sends the line "name:value" as given (a value that wants a blank after the colon
    // starts with one). A name added again replaces its earlier line; an empty value
    // removes the header, one the stack would add by itself included.
    bool addHeader(const Text& name, const Text& value);
    // True once the final response's header block is in, whatever its status. The body
    // goes out as its first L mod 2048 bytes and then 2048-byte pieces; the routine,
    // when given, sees the offsets of the pieces and a last report once the body is out.
    bool send(const Bytes& body = {}, TransferProgressRoutine routine = {}, int32_t tag = 0);
    // Streams the body into fileName (a code-page-936 text from the site) in folder (as
    // the file system names it) through "<fileName>.part", renamed only when the status
    // is 2xx and an announced length was met; on failure the partial file is removed and
    // an existing file of that name is left as it was; while another download holds the
    // ".part" nothing is written and it fails as fileBusy. folder must be an existing
    // directory; a "/" is appended to the caller's path when missing. Reports come from
    // the watcher thread: total is the announced length (0 when unknown), done the bytes
    // written so far; after a success one last report with done = total (the bytes
    // received when no length was announced) has been made before this returns, after a
    // failure none is made.
    bool receiveToFile(std::filesystem::path& folder, const Text& fileName, TransferProgressRoutine routine = {},
                       int32_t tag = 0);
    // The same with a plan: reports then count the whole file (appendAt included), and
    // total is the complete file's size.
    bool receiveToFile(std::filesystem::path& folder, const Text& fileName, const ReceivePlan& plan,
                       TransferProgressRoutine routine = {}, int32_t tag = 0);
    // The value of the final response's first header of that name, any letter case,
    // blanks around the value dropped; empty when there is none. An empty name gives
    // the whole block.
    Text headerValue(const Text& name) const;
    Text rawHeaders() const;           // status line first, CRLF lines, as received
    int32_t statusCode() const;        // 0 before a response
    Text lastError() const;            // what made the last operation fail, for logs; empty when nothing did
    TransferError lastFailure() const; // the kind of that failure; none when nothing failed
    bool close();

    // On the opened request: false makes a redirect response the response itself.
    bool setFollowRedirects(bool follow);
    // Takes effect at the next open and send; an empty address means a direct connection,
    // whatever the environment's proxy variables say. Credentials go in the address; one
    // that names no proxy (see ProxyAddress) fails the open.
    bool setProxy(const Text& address);
    // One bound for connecting and for receiving nothing; a non-positive value is refused.
    bool setTimeouts(int32_t milliseconds);
    Bytes responseBody(); // the whole body in memory, read once and kept; empty on failure

    void setCancelFlag(CancelFlag flag);
    // The body's bytes are taken from budget before they are written (null: no limit).
    // Time spent waiting on it counts neither as a stall nor against the minimum speed.
    void setRateBudget(std::shared_ptr<RateBudget> budget);
    // How long the transfer bears with a server that sends little or nothing; see TransferPatience.
    void setPatience(const TransferPatience& patience);
    // The last receiveToFile found "<fileName>.part" as something other than a regular
    // file (a link, a fifo) and removed it instead of writing through it: the body started
    // from zero.
    bool replacedOddPartialFile() const;
    // The name the last receiveToFile gave the complete file (code page 936):
    // its own, or an alternative (ReceivePlan::alternativeNames).
    Text savedName() const;
    // The errno behind the last failure when it was writeFailed from a write or close of
    // the file (ENOSPC for a full disk); 0 otherwise.
    int lastSystemError() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zd
