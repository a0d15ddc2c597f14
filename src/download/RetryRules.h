#pragma once
// When a failed download is tried again, after how long, and when its link is
// read afresh from the track's page instead: plain rules over plain values.

#include "transfer/TransferError.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace zd {

// Attempts without progress one media link gets: the first and three retries.
inline constexpr int32_t attemptsPerLink = 4;
// The body bytes an attempt must add to the partial file to have made progress: a
// server that cuts every connection after a few bytes still uses up the attempts.
inline constexpr int64_t progressBytes = 64 * 1024;
// Attempts with progress one media link gets besides. Each of them brings the file at
// least progressBytes nearer its end, so they end by themselves; this bounds a server
// that keeps cutting after a little (100 retries a second apart) before the link is read afresh.
inline constexpr int32_t attemptsWithProgressPerLink = 100;
// The pause after an attempt with progress: the server answered, so the next request
// need not back off, only not hammer it.
inline constexpr int32_t continueWaitSeconds = 1;
// The longest wait a server's Retry-After can ask for.
inline constexpr int32_t longestRetryAfterSeconds = 60;

enum class FailureKind {
    transient, // may pass: try the same link again after a pause
    staleLink, // the link may have expired: read it again from the track's page
    final,     // trying again cannot help (cancelled, the file cannot be written)
};

FailureKind failureKindOf(TransferError error, int32_t httpStatus);

struct RetryStep {
    enum class Action { retry, freshLink, giveUp };
    Action action = Action::giveUp;
    int32_t waitSeconds = 0; // before the retry
};

// The failed attempts of one link so far.
struct AttemptCount {
    int32_t withoutProgress = 0;
    int32_t withProgress = 0;
};

// What follows a failed attempt of a link; made counts it already, and progressed says
// whether it was one with progress. Transient failures wait 2, 4 and 8 s after attempts
// without progress, continueWaitSeconds after one with, or what the server's
// Retry-After asks (retryAfterSeconds >= 0; at most 60 s); once either kind of attempt
// is used up, and for a stale link at once, the link is read again.
RetryStep nextRetryStep(FailureKind kind, AttemptCount made, bool progressed, int32_t retryAfterSeconds = -1);

// A Retry-After value (delta seconds or an HTTP date) as seconds from now,
// capped at longestRetryAfterSeconds; -1 when there is none or it is unreadable.
int32_t retryAfterSeconds(const std::string& value, std::time_t now);

// The failure in plain words, UTF-8 ("连接被重置"). systemError is the errno behind a
// writeFailed, when known: a full disk (ENOSPC, EDQUOT) is named as such.
std::string failureReason(TransferError error, int32_t httpStatus, int systemError = 0);
// "连接被重置，5 秒后重试 (2/4)": nextAttempt is the attempt without progress about to be made.
std::string retryNotice(const std::string& reason, int32_t waitSeconds, int32_t nextAttempt);
// "连接被重置，1 秒后继续下载": the retry after an attempt with progress, which uses up no attempt.
std::string continueNotice(const std::string& reason, int32_t waitSeconds);

} // namespace zd
