#pragma once
// The work of one download thread: fetch a track's media link into the save
// folder. Everything it needs is handed to it as values read on the UI
// thread when the link was found; it touches no widget.
//
// A failure that may pass is tried again with back-off; the bytes already in
// "<name>.mp4.part" are kept and the next request asks only for the rest.

#include "tags/MediaTags.h"
#include "text/Text.h"
#include "transfer/HttpTransfer.h"
#include "transfer/TransferError.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

namespace zd {

// What a reply said about the media as a whole, to tell later whether a
// partial file still belongs to it.
struct MediaIdentity {
    int64_t total = 0; // the complete size; 0 while unknown
    Text validator;    // a strong ETag, else Last-Modified; empty when the server gave neither
    bool operator==(const MediaIdentity&) const = default;
};

struct DownloadJob {
    Text mediaUrl;                // as cut from the track page; empty when none was found
    Text referer;                 // the site's root address
    Text trackName;               // file name before cleaning
    Text fileName;                // the file inside the folder; mediaFileName(trackName) unless a safe one is given
    std::filesystem::path folder; // the save folder, as the file system names it
    Text proxy;                   // the proxy to go through, as libcurl reads it; empty for a direct connection
    // A file of the track's name and of the media's size is taken as already
    // downloaded: its body is not transferred.
    bool skipExisting = false;
    MediaIdentity known;    // from an earlier reply for this track, when there was one
    bool freshLink = false; // the link was read again after a failure: there is no second fresh one
    // The speed limit all media transfers of the run share; null for none.
    std::shared_ptr<RateBudget> rateBudget;
    // Written into the complete file before it takes its name; none leaves the served bytes.
    std::optional<MediaTags> tags;
    // A file at fileName that does not hold this media is another track's: the
    // complete file takes the first free numbered name of the track that
    // none of otherNames is, instead of replacing it.
    bool keepOthersFiles = false;
    std::unordered_set<Text> otherNames; // file names other rows of the list were given
};

struct DownloadOutcome {
    bool ok = false;        // the file is complete in place
    int32_t httpStatus = 0; // 0 when no response came
    Text fileName;          // the file inside the folder: the job's, or the free name it had to take
    bool skipped = false;   // ok without a transfer: the file was already there
    // The link failed in a way a fresh link from the track's page may mend.
    bool wantsFreshLink = false;
    TransferError failure = TransferError::none;
    Text reason; // the failure in plain words (code page 936)
    MediaIdentity identity;
    int32_t retryAfterSeconds = -1; // what a 429 or 503 asked for
    // Something the user should hear of whatever the result (code page 936): a partial
    // file that was no regular file (a link, a fifo) was removed and the track
    // downloaded from the start; the file could not be tagged. Empty otherwise.
    Text note;
};

// The note of a partial file that was removed because it was no regular file, UTF-8.
inline constexpr const char* oddPartialFileNote = "部分文件不是普通文件，已删除并从头下载";
// The note of a track found complete in the folder, followed by its file name, UTF-8.
inline constexpr const char* completeFileNote = "文件已存在且大小相同，跳过：";

struct DownloadHooks {
    // A retry is coming: its notice in plain words (code page 936).
    std::function<void(const Text& notice)> notice;
    // A reply told the media's size (and validator): before its body is written, or
    // once its attempt ended; told again only when it changed.
    std::function<void(const MediaIdentity& identity)> identified;
    // Waits before a retry; false when cancelled meanwhile. By default
    // waitUnlessCancelled.
    std::function<bool(int32_t seconds)> wait;
};

// The file inside the folder that the job's download writes: its fileName,
// unless that is no safe file name, then the one made from its track name.
Text fileNameOf(const DownloadJob& job);
// That file's path, in the folder.
std::filesystem::path mediaPathOf(const DownloadJob& job);

// One request for the media (and, when a partial file's continuation turns
// out unusable, one more from the start), with the site's five request
// headers. The first request of a track asks for "bytes=0-"; a request that
// continues a partial file of N bytes asks for "bytes=N-" (with If-Range when
// a validator is known) and appends only to a 206 that starts at N and whose
// total is the known one. A partial file is continued only when job.known
// tells its media; otherwise the request asks for "bytes=0-" and the body
// replaces it. Creates the save folder when it is missing. identified hears
// what the reply tells of the media before its body goes into the partial
// file, so that a program killed meanwhile can keep it for the next session.
DownloadOutcome downloadAttempt(const DownloadJob& job, const TransferProgressRoutine& routine,
                                const CancelFlag& cancel = {}, int32_t stallTimeoutSeconds = 30,
                                const std::function<void(const MediaIdentity&)>& identified = {});

// downloadAttempt, tried again after failures that may pass (see RetryRules):
// an attempt that kept progressBytes more in the partial file uses up none of
// the attempts without progress.
// Progress goes to routine (on the transfer's watcher thread), counting the
// whole file; every report has been made when this returns.
DownloadOutcome downloadTrack(const DownloadJob& job, const TransferProgressRoutine& routine,
                              const CancelFlag& cancel = {}, int32_t stallTimeoutSeconds = 30,
                              const DownloadHooks& hooks = {});

// A regular file of the job's name is in its folder with the media's size (or tagged from it),
// learnt from one request for the media, made as the download makes it, of
// which only the header block is read. No request is made when there is no
// regular file of that name.
bool completeInFolder(const DownloadJob& job, const CancelFlag& cancel = {}, int32_t stallTimeoutSeconds = 30);

// "<!DOCTYPE" or "<html" at the start of a body (blanks and case aside).
bool looksLikeWebPage(const char* data, size_t length);

} // namespace zd
