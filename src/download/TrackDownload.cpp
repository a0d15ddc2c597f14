#include "download/TrackDownload.h"

#include "download/MediaFileName.h"
#include "download/ProgressDisplay.h"
#include "download/RetryRules.h"
#include "download/TaggedMedia.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"
#include "transfer/CancellableWait.h"
#include "transfer/PartialFile.h"
#include "transfer/ResponseHeaders.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zd {
namespace {

namespace fs = std::filesystem;

// The folder exists as a folder afterwards, or the download cannot go on.
bool ensureFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error);
}

// The size of a regular file; -1 when there is none. A link is no regular file,
// whatever it points at: the save folder may be shared.
int64_t fileSize(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return -1;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

DownloadOutcome failed(DownloadOutcome outcome, TransferError failure, int systemError = 0) {
    outcome.ok = false;
    outcome.failure = failure;
    outcome.reason = utf8ToCp936(failureReason(failure, outcome.httpStatus, systemError));
    return outcome;
}

// What the reply says about the whole media.
MediaIdentity identityOf(const HttpTransfer& transfer, const std::optional<ContentRange>& range) {
    MediaIdentity identity;
    if (transfer.statusCode() == 206) {
        if (range && range->total > 0)
            identity.total = range->total;
    } else if (transfer.statusCode() == 200) {
        // An unusable length leaves the size unknown; the transfer itself refuses the body.
        identity.total = std::max<int64_t>(announcedLengthIn(transfer.rawHeaders()).value_or(0), 0);
    }
    // A weak ETag cannot stand in an If-Range.
    const Text tag = transfer.headerValue("ETag");
    identity.validator = !tag.empty() && tag.rfind("W/", 0) != 0 ? tag : transfer.headerValue("Last-Modified");
    return identity;
}

// Reports of a request that continues a partial file count the whole file, but
// its speed and time left must come from this request's bytes alone: the clock
// is scaled as if the whole file had arrived at this request's rate.
TransferProgressRoutine countingFrom(int64_t base, const TransferProgressRoutine& routine) {
    if (!routine || base <= 0)
        return routine;
    return [base, routine](int32_t tag, const int64_t& total, const int64_t& done, const int64_t& elapsed) {
        const int64_t fresh = done - base;
        const double stretched =
            fresh > 0 ? static_cast<double>(elapsed) * static_cast<double>(done) / static_cast<double>(fresh) : 0;
        const int64_t scaled =
            fresh > 0 ? wholeNumberToInt64(std::floor(std::min(stretched, 1e18))).value_or(elapsed) : elapsed;
        routine(tag, total, done, scaled);
    };
}

// Notes of one download, in the order they came.
void addNote(Text& note, const Text& more) {
    if (!more.empty())
        note = note.empty() ? more : note + utf8ToCp936("；") + more;
}

bool isWebPageType(const Text& contentType) {
    return toLowerCase(contentType).rfind("text/html", 0) == 0;
}

// The request for the media from byte `from` on, with the headers the site's own player sends.
bool openMediaRequest(HttpTransfer& transfer, const DownloadJob& job, int64_t from, const CancelFlag& cancel,
                      int32_t stallTimeoutSeconds) {
    if (cancel)
        transfer.setCancelFlag(cancel);
    transfer.setPatience({.stallSeconds = stallTimeoutSeconds});
    transfer.setProxy(job.proxy);
    if (!transfer.open("GET", job.mediaUrl))
        return false;
    transfer.addHeader("Connection", "keep-alive");
    transfer.addHeader("Range", "bytes=" + std::to_string(from) + "-");
    transfer.addHeader("Accept", "*/*");
    transfer.addHeader("Referer", job.referer);
    transfer.addHeader("User-Agent", tabletUserAgent);
    return true;
}

// The names a complete file may take instead of a name another file holds.
AlternativeName alternativesOf(const DownloadJob& job) {
    if (!job.keepOthersFiles)
        return {};
    return [trackName = job.trackName, others = job.otherNames](int32_t n) {
        // The n-th name, counting from the track's own and passing those other rows have.
        int32_t counted = 1;
        for (int32_t number = 2; number < 100000; ++number) {
            const Text name = numberedMediaFileName(trackName, number);
            if (!others.count(name) && ++counted == n)
                return name;
        }
        return Text();
    };
}

// The name in the folder that holds this media: the track's own, or (when a
// file there is another track's) one of the free names its complete file takes
// instead, which an earlier run may have saved it under; those are looked at
// in turn up to the first that nothing holds.
std::optional<Text> completeUnderItsNames(const DownloadJob& job, const Text& fileName, const MediaIdentity& media) {
    if (holdsMedia(fileInFolder(job.folder, fileName), media))
        return fileName;
    const AlternativeName alternatives = alternativesOf(job);
    if (!alternatives)
        return std::nullopt;
    for (int32_t n = 2; n < 1000; ++n) {
        const Text name = alternatives(n);
        const fs::path path = fileInFolder(job.folder, name);
        std::error_code error;
        if (name.empty() || !fs::exists(fs::symlink_status(path, error)))
            return std::nullopt;
        if (holdsMedia(path, media))
            return name;
    }
    return std::nullopt;
}

} // namespace

Text fileNameOf(const DownloadJob& job) {
    return isSafeMediaFileName(job.fileName) ? job.fileName : mediaFileName(job.trackName);
}

fs::path mediaPathOf(const DownloadJob& job) {
    return fileInFolder(job.folder, fileNameOf(job));
}

namespace {

bool isKnown(const MediaIdentity& identity) {
    return identity.total > 0 || !identity.validator.empty();
}

// What a partial file is kept with: the media's size, a blank, its validator.
std::string originText(const MediaIdentity& identity) {
    return isKnown(identity) ? std::to_string(identity.total) + " " + identity.validator : std::string();
}

MediaIdentity originIdentity(const std::string& origin) {
    MediaIdentity identity;
    const size_t blank = origin.find(' ');
    if (blank == std::string::npos)
        return identity;
    const std::optional<int64_t> total = decimalToInt64(std::string_view(origin).substr(0, blank));
    if (!total || *total < 0)
        return identity;
    identity.total = *total;
    identity.validator = origin.substr(blank + 1);
    return identity;
}

fs::path partPathOf(const DownloadJob& job) {
    return fileInFolder(job.folder, fileNameOf(job) + ".part");
}

} // namespace

bool looksLikeWebPage(const char* data, size_t length) {
    size_t start = 0;
    while (start < length && (data[start] == ' ' || data[start] == '\t' || data[start] == '\r' || data[start] == '\n'))
        ++start;
    const Text lead = toLowerCase(Text(data + start, std::min<size_t>(length - start, 9)));
    return lead.rfind("<!doctype", 0) == 0 || lead.rfind("<html", 0) == 0;
}

DownloadOutcome downloadAttempt(const DownloadJob& job, const TransferProgressRoutine& routine,
                                const CancelFlag& cancel, int32_t stallTimeoutSeconds,
                                const std::function<void(const MediaIdentity&)>& identified) {
    DownloadOutcome outcome;
    outcome.fileName = fileNameOf(job);
    // No link was found on the page: there is nothing to request.
    if (job.mediaUrl.empty())
        return failed(outcome, TransferError::other);
    if (job.folder.empty() || !ensureFolder(job.folder))
        return failed(outcome, TransferError::writeFailed);
    const fs::path target = fileInFolder(job.folder, outcome.fileName);
    const fs::path part = partPathOf(job);

    // A partial file is continued only when it is known what it belongs to: from a reply
    // for this track (in this run or, through the kept list, an earlier one), or from what
    // the program kept with the file when it started it, which a later command-line run
    // has no list for. One of unknown origin may hold another track of the same name, so
    // the media is then asked for from its start and replaces it.
    const MediaIdentity known =
        isKnown(job.known) ? job.known : originIdentity(PartialFile::originOf(job.folder, outcome.fileName));
    int64_t partSize = isKnown(known) ? std::max<int64_t>(fileSize(part), 0) : 0;
    Text tagNote;
    const auto tagging = [&](const MediaIdentity& media) {
        return job.tags ? taggingStep(*job.tags, outcome.fileName, media, &tagNote) : FinishingStep();
    };
    // A second pass starts from zero when the continuation a server offers does not fit.
    for (int pass = 0; pass < 2; ++pass) {
        HttpTransfer transfer;
        if (!openMediaRequest(transfer, job, partSize, cancel, stallTimeoutSeconds))
            return failed(outcome, TransferError::other);
        transfer.setRateBudget(job.rateBudget);
        if (partSize > 0 && !known.validator.empty())
            transfer.addHeader("If-Range", known.validator);
        if (!transfer.send())
            return failed(outcome, transfer.lastFailure());
        outcome.httpStatus = transfer.statusCode();
        const int32_t status = outcome.httpStatus;
        const std::optional<ContentRange> range = contentRangeIn(transfer.headerValue("Content-Range"));
        outcome.identity = identityOf(transfer, range);
        if (status == 429 || status == 503)
            outcome.retryAfterSeconds = retryAfterSeconds(transfer.headerValue("Retry-After"), std::time(nullptr));
        if (status == 416 && partSize > 0) {
            // Nothing is left to send: either the partial file is already whole (the
            // program stopped before renaming it), or it belongs to other media.
            if (range && range->total == partSize && (known.total <= 0 || known.total == partSize)) {
                outcome.identity.total = partSize;
                Text savedAs;
                const PartialFile::Step step = PartialFile::promote(
                    job.folder, outcome.fileName, nullptr, tagging(outcome.identity), alternativesOf(job), &savedAs);
                outcome.ok = step == PartialFile::Step::done;
                if (outcome.ok)
                    outcome.fileName = savedAs;
                addNote(outcome.note, tagNote);
                if (step == PartialFile::Step::heldElsewhere)
                    return failed(outcome, TransferError::fileBusy);
                return outcome.ok ? outcome : failed(outcome, TransferError::writeFailed);
            }
            if (PartialFile::remove(job.folder, outcome.fileName) == PartialFile::Step::heldElsewhere)
                return failed(outcome, TransferError::fileBusy);
            partSize = 0;
            continue;
        }
        if (status < 200 || status > 299)
            return failed(outcome, TransferError::badStatus);

        ReceivePlan plan;
        plan.keepPartOnFailure = true;
        plan.partOrigin = originText(outcome.identity);
        if (status == 206) {
            if (!range || range->first < 0)
                return failed(outcome, TransferError::other);
            plan.fileTotal = range->total;
            const bool continues =
                range->first == partSize && (partSize == 0 || known.total <= 0 || range->total == known.total);
            if (!continues) {
                // Another start, or the media changed: what the partial file holds is of no use.
                if (PartialFile::remove(job.folder, outcome.fileName) == PartialFile::Step::heldElsewhere)
                    return failed(outcome, TransferError::fileBusy);
                if (partSize == 0 || pass > 0)
                    return failed(outcome, TransferError::other);
                partSize = 0;
                continue;
            }
            plan.appendAt = partSize;
        }
        // A 200 is the whole media: the partial file starts anew.
        if (isWebPageType(transfer.headerValue("Content-Type")))
            return failed(outcome, TransferError::bodyRefused);
        if (job.skipExisting) {
            if (const std::optional<Text> whole = completeUnderItsNames(job, outcome.fileName, outcome.identity)) {
                // A partial file another download holds stays with it.
                PartialFile::remove(job.folder, outcome.fileName);
                outcome.fileName = *whole;
                outcome.ok = true;
                outcome.skipped = true;
                return outcome;
            }
        }
        if (plan.appendAt == 0 && transfer.headerValue("Content-Type").empty())
            plan.vetFirstPiece = [](const char* data, size_t length) {
                return looksLikeWebPage(data, length) ? Text("web page") : Text();
            };
        if (identified && outcome.identity.total > 0)
            identified(outcome.identity);
        plan.beforeRename = tagging(outcome.identity);
        // A file at the name that holds this media is this track's by the size rule: it may be replaced.
        if (!holdsMedia(target, outcome.identity))
            plan.alternativeNames = alternativesOf(job);
        fs::path folder = job.folder;
        outcome.ok =
            transfer.receiveToFile(folder, outcome.fileName, plan, countingFrom(plan.appendAt, routine), progressTag);
        if (outcome.ok)
            outcome.fileName = transfer.savedName();
        if (transfer.replacedOddPartialFile())
            outcome.note = utf8ToCp936(oddPartialFileNote);
        addNote(outcome.note, tagNote);
        return outcome.ok ? outcome : failed(outcome, transfer.lastFailure(), transfer.lastSystemError());
    }
    return failed(outcome, TransferError::other);
}

bool completeInFolder(const DownloadJob& job, const CancelFlag& cancel, int32_t stallTimeoutSeconds) {
    if (job.mediaUrl.empty() || job.folder.empty())
        return false;
    const fs::path path = mediaPathOf(job);
    if (fileSize(path) < 0)
        return false;
    HttpTransfer transfer;
    if (!openMediaRequest(transfer, job, 0, cancel, stallTimeoutSeconds) || !transfer.send())
        return false;
    const int32_t status = transfer.statusCode();
    if ((status != 200 && status != 206) || isWebPageType(transfer.headerValue("Content-Type")))
        return false;
    const MediaIdentity identity = identityOf(transfer, contentRangeIn(transfer.headerValue("Content-Range")));
    // The body is not wanted: closing drops it unread.
    transfer.close();
    return holdsMedia(path, identity);
}

DownloadOutcome downloadTrack(const DownloadJob& job, const TransferProgressRoutine& routine, const CancelFlag& cancel,
                              int32_t stallTimeoutSeconds, const DownloadHooks& hooks) {
    const auto wait = [&](int32_t seconds) {
        return hooks.wait ? hooks.wait(seconds) : waitUnlessCancelled(std::chrono::seconds(seconds), cancel.get());
    };
    DownloadJob current = job;
    DownloadOutcome outcome;
    Text note; // from whichever attempt made one
    AttemptCount made;
    const fs::path part = partPathOf(job);
    MediaIdentity told;
    const auto identified = [&](const MediaIdentity& identity) {
        if (hooks.identified && !(identity == told))
            hooks.identified(identity);
        told = identity;
    };
    for (;;) {
        const int64_t partBefore = std::max<int64_t>(fileSize(part), 0);
        outcome = downloadAttempt(current, routine, cancel, stallTimeoutSeconds, identified);
        // Progress is what the partial file kept beyond what it held before: an attempt
        // that started it anew and fell short of its earlier length made none.
        const bool progressed = !outcome.ok && fileSize(part) - partBefore >= progressBytes;
        if (outcome.note.empty())
            outcome.note = note;
        note = outcome.note;
        if (outcome.identity.total > 0) {
            // Later attempts continue only a partial file of this media.
            current.known = outcome.identity;
            identified(outcome.identity);
        }
        if (outcome.ok)
            return outcome;
        if (cancel && cancel->load())
            return failed(outcome, TransferError::cancelled);
        if (progressed)
            ++made.withProgress;
        else
            ++made.withoutProgress;
        const RetryStep step = nextRetryStep(failureKindOf(outcome.failure, outcome.httpStatus), made, progressed,
                                             outcome.retryAfterSeconds);
        if (step.action == RetryStep::Action::retry) {
            const std::string reason = failureReason(outcome.failure, outcome.httpStatus);
            if (hooks.notice)
                hooks.notice(utf8ToCp936(progressed ? continueNotice(reason, step.waitSeconds)
                                                    : retryNotice(reason, step.waitSeconds, made.withoutProgress + 1)));
            if (!wait(step.waitSeconds))
                return failed(outcome, TransferError::cancelled);
            continue;
        }
        outcome.wantsFreshLink = step.action == RetryStep::Action::freshLink && !job.freshLink;
        return outcome;
    }
}

} // namespace zd
