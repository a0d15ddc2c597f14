#pragma once
// The one way values cross between threads here: a queue under a std::mutex
// (which the thread sanitizer follows, unlike Qt's event queue). Any thread
// pushes; the receiver takes everything in the order it was pushed. A receiver
// on a QObject's thread is woken by one queued call that carries nothing, and
// only one wake is pending at a time: the pushes before it is served share it.
// A receiver on a thread of its own waits for the next value instead.
//
// The queue lives no longer than its receiver (it is the receiver's member),
// and whoever pushes from a thread joins that thread before the queue goes: a
// wake still on its way then is dropped, and nothing is delivered.

#include "core/threads/HandoffWake.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zd {

template <typename T> class HandoffQueue {
public:
    // Drained on receiver's thread: onWake runs there after pushes, and drains.
    HandoffQueue(QObject* receiver, std::function<void()> onWake)
        : wake_(std::make_unique<HandoffWake>(receiver, std::move(onWake))) {}
    // Drained by a thread of its own, with waitPop.
    HandoffQueue() = default;
    HandoffQueue(const HandoffQueue&) = delete;
    HandoffQueue& operator=(const HandoffQueue&) = delete;

    // Any thread. Dropped once the queue is closed.
    void push(T value) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            values_.push_back(std::move(value));
            wake = wake_ && !wakePending_;
            wakePending_ = true;
        }
        pushed_.notify_one();
        if (wake)
            wake_->request();
    }

    // The receiver: everything pushed so far, oldest first. A push after this
    // wakes the receiver again.
    std::vector<T> drain() {
        std::lock_guard lock(mutex_);
        wakePending_ = false;
        std::vector<T> taken(std::make_move_iterator(values_.begin()), std::make_move_iterator(values_.end()));
        values_.clear();
        return taken;
    }

    // A receiver on a thread of its own: the oldest value, waiting for one;
    // nothing once the queue is closed and empty.
    std::optional<T> waitPop() {
        std::unique_lock lock(mutex_);
        pushed_.wait(lock, [this] { return closed_ || !values_.empty(); });
        if (values_.empty())
            return std::nullopt;
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

    // Any thread: later pushes are dropped; waitPop gives what is waiting
    // still, then nothing (drain first to drop that too).
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        pushed_.notify_all();
    }

private:
    std::unique_ptr<HandoffWake> wake_; // none for a receiver on a thread of its own
    std::mutex mutex_;
    std::condition_variable pushed_;
    std::deque<T> values_; // under mutex_, as are the flags
    bool wakePending_ = false;
    bool closed_ = false;
};

} // namespace zd
