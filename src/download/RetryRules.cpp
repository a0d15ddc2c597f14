/*
 * Classifies a failed transfer and decides what follows it. failureKindOf sorts errors into
 * transient, stale-link or final. nextRetryStep turns that kind and the attempts counted so far
 * into a retry with a wait, a fresh link, or giving up. retryAfterSeconds reads a server's
 * Retry-After, and failureReason, retryNotice and continueNotice build the UTF-8 texts the user
 * sees.
 */
#include "download/RetryRules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

namespace zd {

FailureKind failureKindOf(TransferError error, int32_t httpStatus) {
    switch (error) {
    case TransferError::stalled:
    case TransferError::connectFailed:
    case TransferError::timedOut:
    case TransferError::connectionLost:
    case TransferError::shortBody:
        return FailureKind::transient;
    case TransferError::badStatus:
        switch (httpStatus) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return FailureKind::transient;
        // Any other status, such as 403 or 404, is taken as a link that may have expired.
        default:
            return FailureKind::staleLink;
        }
    case TransferError::cancelled:
    case TransferError::writeFailed:
    case TransferError::fileBusy:
        return FailureKind::final;
    // These, and any value the switch does not name, fall through to staleLink below.
    case TransferError::none:
    case TransferError::bodyRefused:
    case TransferError::badLength:
    case TransferError::other:
        break;
    }
    return FailureKind::staleLink;
}

RetryStep nextRetryStep(FailureKind kind, AttemptCount made, bool progressed, int32_t retryAfterSeconds) {
    // One wait for each retry after an attempt without progress: after the first failed attempt 2
    // s, the second 4 s, the third 8 s; at the fourth no attempts are left, so index 3 is never
    // reached.
    static constexpr std::array<int32_t, attemptsPerLink - 1> backOff = {2, 4, 8};
    RetryStep step;
    if (kind == FailureKind::final)
        return step;
    // Both counters must be under their limits: made {4, 0} or {1, 100} sends the link to be read
    // afresh.
    const bool attemptsLeft = made.withoutProgress < attemptsPerLink && made.withProgress < attemptsWithProgressPerLink;
    if (kind == FailureKind::transient && attemptsLeft) {
        step.action = RetryStep::Action::retry;
        // A server's Retry-After, even 0, takes precedence over the pause for progress and the
        // back-off.
        if (retryAfterSeconds >= 0)
            step.waitSeconds = std::min(retryAfterSeconds, longestRetryAfterSeconds);
        else if (progressed)
            step.waitSeconds = continueWaitSeconds;
        else
            step.waitSeconds = backOff[static_cast<size_t>(std::max(made.withoutProgress, 1) - 1)];
        return step;
    }
    // Reached by a stale link and by a transient failure whose attempts are used up; only a final
    // failure gives up.
    step.action = RetryStep::Action::freshLink;
    return step;
}

int32_t retryAfterSeconds(const std::string& value, std::time_t now) {
    if (value.empty())
        return -1;
    if (std::all_of(value.begin(), value.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // More than nine digits could overflow std::stoi's int, so such a value goes straight to
        // the cap.
        if (value.size() > 9)
            return longestRetryAfterSeconds;
        return std::min(std::stoi(value), longestRetryAfterSeconds);
    }
    std::tm when{};
    // Only this one date form is accepted, and any character left after it makes the value
    // unreadable.
    const char* end = strptime(value.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &when);
    if (!end || *end != '\0')
        return -1;
    const std::time_t at = timegm(&when);
    // A date already passed asks for no wait.
    if (at <= now)
        return 0;
    return static_cast<int32_t>(std::min<std::time_t>(at - now, longestRetryAfterSeconds));
}

std::string failureReason(TransferError error, int32_t httpStatus, int systemError) {
    switch (error) {
    case TransferError::cancelled:
        return "已取消";
    case TransferError::stalled:
        return "长时间没有收到数据";
    case TransferError::connectFailed:
        return "无法连接服务器";
    case TransferError::timedOut:
        return "连接超时";
    case TransferError::connectionLost:
        return "连接被重置";
    case TransferError::shortBody:
        return "数据不完整";
    case TransferError::badStatus:
        return "服务器返回 HTTP " + std::to_string(httpStatus);
    case TransferError::writeFailed:
        // A quota exceeded is named as a full disk too.
        return systemError == ENOSPC || systemError == EDQUOT ? "磁盘空间不足，无法写入文件" : "无法写入文件";
    case TransferError::fileBusy:
        return "另一个下载正在写入此文件";
    case TransferError::bodyRefused:
        return "服务器返回了网页而不是媒体文件";
    case TransferError::badLength:
        return "服务器给出的长度无效";
    case TransferError::none:
    case TransferError::other:
        break;
    }
    return "下载失败";
}

std::string retryNotice(const std::string& reason, int32_t waitSeconds, int32_t nextAttempt) {
    return reason + "，" + std::to_string(waitSeconds) + " 秒后重试 (" + std::to_string(nextAttempt) + "/" +
           std::to_string(attemptsPerLink) + ")";
}

std::string continueNotice(const std::string& reason, int32_t waitSeconds) {
    return reason + "，" + std::to_string(waitSeconds) + " 秒后继续下载";
}

} // namespace zd
