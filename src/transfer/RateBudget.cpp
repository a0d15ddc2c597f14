/*
 * Keeps a token bucket under one mutex: refill adds what the rate has earned since filled_, capped
 * at burstOf, and take queues each caller by ticket and serves only the front of the queue. A
 * waiting taker sleeps on changed_, which setBytesPerSecond and every leave notify, so a new rate
 * or a served taker wakes the others early.
 */
#include "transfer/RateBudget.h"

#include <algorithm>
#include <cmath>

namespace zd {
namespace {

int64_t burstOf(int64_t rate) {
    // Rate 10000 gives 1000 bytes; rate 1000 gives 100, raised to 256.
    return std::max<int64_t>(rate / 10, RateBudget::smallestBurst);
}

} // namespace

RateBudget::RateBudget(int64_t bytesPerSecond) : rate_(std::max<int64_t>(bytesPerSecond, 0)), filled_(Clock::now()) {}

void RateBudget::setBytesPerSecond(int64_t bytesPerSecond) {
    {
        std::lock_guard lock(mutex_);
        // What the old rate has earned so far is kept, up to the new burst.
        refill(Clock::now());
        rate_ = std::max<int64_t>(bytesPerSecond, 0);
        // At rate 0 the tokens stay as they are, since no burst caps them then.
        if (rate_ > 0)
            tokens_ = std::min(tokens_, static_cast<double>(burstOf(rate_)));
    }
    changed_.notify_all();
}

int64_t RateBudget::bytesPerSecond() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void RateBudget::refill(Clock::time_point now) {
    if (rate_ > 0) {
        const double seconds = std::chrono::duration<double>(now - filled_).count();
        tokens_ = std::min(tokens_ + seconds * static_cast<double>(rate_), static_cast<double>(burstOf(rate_)));
    }
    // Moved on even without a limit, so time spent unlimited earns no tokens later.
    filled_ = now;
}

void RateBudget::leave(uint64_t ticket) {
    // Each take calls this once, for its own ticket, which is still queued then.
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    // The next in line may be served now.
    changed_.notify_all();
}

int64_t RateBudget::take(int64_t wanted, const std::atomic<bool>* cancel) {
    if (wanted <= 0)
        return 0;
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    queue_.push_back(ticket);
    bool waited = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Set on the pass after a wait, at the time the taker woke.
        if (waited)
            lastHeldBack_ = now;
        if (cancel && cancel->load()) {
            leave(ticket);
            return 0;
        }
        refill(now);
        if (rate_ == 0) {
            leave(ticket);
            return wanted;
        }
        // A piece worth waking for: a quarter of the burst, or all that is wanted when less.
        const double enough = std::max(1.0, std::min(static_cast<double>(wanted), burstOf(rate_) / 4.0));
        const bool first = queue_.front() == ticket;
        if (first && tokens_ >= enough) {
            // May grant more than enough, up to every whole token; since tokens >= enough >= 1, at
            // least one byte.
            const int64_t granted = std::min(wanted, static_cast<int64_t>(std::floor(tokens_)));
            tokens_ -= static_cast<double>(granted);
            leave(ticket);
            return granted;
        }
        waited = true;
        auto pause = std::chrono::duration_cast<Clock::duration>(slice);
        if (first) {
            const std::chrono::duration<double> untilEnough((enough - tokens_) / static_cast<double>(rate_));
            // The front sleeps only until enough has come, plus one clock tick: 100 tokens short
            // of 250 at rate 10000 is 15 ms. Others sleep a slice unless woken.
            pause = std::min(pause, std::chrono::duration_cast<Clock::duration>(untilEnough) + Clock::duration(1));
        }
        changed_.wait_for(lock, pause);
    }
}

bool RateBudget::heldBackSince(Clock::time_point since) const {
    std::lock_guard lock(mutex_);
    // Outside take the queue holds only takers that are waiting.
    return !queue_.empty() || (lastHeldBack_ && *lastHeldBack_ >= since);
}

} // namespace zd
