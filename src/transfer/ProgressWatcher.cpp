/*
 * Runs the poll of a ProgressRecord on its own thread, which the constructor starts and stop
 * joins; finish, abandon and the destructor all go through stop. When the transfer succeeded, stop
 * writes transferDoneMarker into done before it sets stopping_ under the mutex and wakes the poll.
 * run returns after the marker's last report, or once it sees stopping_ on a poll that found no
 * growth.
 */
#include "transfer/ProgressWatcher.h"

#include <chrono>

namespace zd {

namespace {
constexpr std::chrono::milliseconds pollInterval{10};
constexpr int64_t lastReportDelay = 50;
} // namespace

ProgressWatcher::ProgressWatcher(std::shared_ptr<ProgressRecord> record) : record_(std::move(record)) {
    thread_ = std::thread([this] { run(); });
}

ProgressWatcher::~ProgressWatcher() {
    abandon();
}

void ProgressWatcher::finish() {
    stop(true);
}

void ProgressWatcher::abandon() {
    stop(false);
}

void ProgressWatcher::stop(bool succeeded) {
    // A second stop, or one after the thread has been joined, does nothing.
    if (!thread_.joinable())
        return;
    if (succeeded)
        record_->done.store(transferDoneMarker);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes the poll at once: the last report need not wait for the next tick.
    wake_.notify_all();
    thread_.join();
}

void ProgressWatcher::run() {
    ProgressRecord& record = *record_;
    int64_t previous = 0;
    int64_t lastElapsed = 0;
    for (;;) {
        const int64_t current = record.done.load();
        // Counts of 0 or below, the marker among them, are never reported as progress.
        if (current > 0 && current > previous) {
            const int64_t total = record.total.load();
            const int64_t elapsed = record.elapsed.load();
            record.routine(record.tag, total, current, elapsed);
            // The elapsed of the last report to come: a report at 1200 ms makes it 1250.
            lastElapsed = elapsed + lastReportDelay;
        } else if (current == transferDoneMarker) {
            const int64_t total = record.total.load();
            record.routine(record.tag, total, total, lastElapsed);
            return;
        } else {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        previous = current;
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, pollInterval, [this] { return stopping_; });
    }
}

} // namespace zd
