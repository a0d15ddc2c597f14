#pragma once
// When a failed download is tried again, after how long, and when its link is
// read afresh from the track's page instead: plain rules over plain values.

#include "transfer/TransferError.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace zd {

// Attempts one media link gets: the first and three retries.
inline constexpr int32_t attemptsPerLink = 4;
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

// What follows the failure of attempt number attemptsMade (from 1) of a link.
// Transient failures wait 2, 4 and 8 s, or what the server's Retry-After asks
// (retryAfterSeconds >= 0; at most 60 s); once the attempts are used up, and
// for a stale link at once, the link is read again.
RetryStep nextRetryStep(FailureKind kind, int32_t attemptsMade, int32_t retryAfterSeconds = -1);

// A Retry-After value (delta seconds or an HTTP date) as seconds from now,
// capped at longestRetryAfterSeconds; -1 when there is none or it is unreadable.
int32_t retryAfterSeconds(const std::string& value, std::time_t now);

// The failure in plain words, UTF-8 ("连接被重置"). systemError is the errno behind a
// writeFailed, when known: a full disk (ENOSPC, EDQUOT) is named as such.
std::string failureReason(TransferError error, int32_t httpStatus, int systemError = 0);
// "连接被重置，5 秒后重试 (2/4)": nextAttempt is the attempt about to be made.
std::string retryNotice(const std::string& reason, int32_t waitSeconds, int32_t nextAttempt);

} // namespace zd
