#pragma once
// The bytes per second that every media transfer of a run may bring in
// together. A transfer asks for the bytes it has just received before it
// writes them and waits while the budget is spent: holding them holds back
// the socket, so TCP's flow control slows the server down.
//
// A token bucket that fills at the rate up to a tenth of a second's worth (at
// least smallestBurst bytes), so that no second brings much more than the
// rate. It hands out pieces of a quarter of that at the least, to the takers
// in the order they came, so that a low rate still trickles into every file
// instead of arriving in rare large lumps. Any thread may call anything.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace zd {

class RateBudget {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int64_t smallestBurst = 256;
    // A wait looks again this often at the rate and at its cancel flag.
    static constexpr std::chrono::milliseconds slice{50};

    explicit RateBudget(int64_t bytesPerSecond = 0);
    RateBudget(const RateBudget&) = delete;
    RateBudget& operator=(const RateBudget&) = delete;

    // 0 (or less) lifts the limit. Takers already waiting go by the new rate
    // within a slice.
    void setBytesPerSecond(int64_t bytesPerSecond);
    int64_t bytesPerSecond() const;

    // Waits until some of wanted bytes may be had and takes them: between 1
    // and wanted (all of it when there is no limit); 0 when cancel was set
    // first, or wanted is not positive.
    int64_t take(int64_t wanted, const std::atomic<bool>* cancel = nullptr);

    // A taker is waiting now, or one was held back at or after since: a
    // transfer that received nothing meanwhile may have been waiting here.
    bool heldBackSince(Clock::time_point since) const;

private:
    void refill(Clock::time_point now); // with mutex_ held
    void leave(uint64_t ticket);        // with mutex_ held

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int64_t rate_ = 0;
    double tokens_ = 0;
    Clock::time_point filled_;
    std::deque<uint64_t> queue_; // takers in the order they came; the first is served first
    uint64_t nextTicket_ = 0;
    std::optional<Clock::time_point> lastHeldBack_; // when a taker last waited
};

} // namespace zd
