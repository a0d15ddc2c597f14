/*
 * Keeps one transfer's progress record and its watcher together. start creates both only when a
 * routine is given; report and setTotal write into the record; end tells the watcher to finish or
 * abandon and then drops both. The destructor ends as a failure, so a transfer that never calls
 * end(true) gets no final report.
 */
#include "transfer/TransferProgress.h"

#include <utility>

namespace zd {

TransferProgress::~TransferProgress() {
    end(false);
}

void TransferProgress::start(TransferProgressRoutine routine, int32_t tag, int64_t total) {
    // Ending any earlier watcher first lets start be called again; that earlier watcher is
    // abandoned, so it makes no last report.
    end(false);
    if (!routine)
        return;
    record_ = std::make_shared<ProgressRecord>();
    record_->routine = std::move(routine);
    record_->tag = tag;
    // The watcher was given this same record, and it reads these values from its own thread.
    record_->total.store(total);
    start_ = std::chrono::steady_clock::now();
    watcher_ = std::make_unique<ProgressWatcher>(record_);
}

void TransferProgress::report(int64_t done) {
    if (!record_)
        return;
    // Elapsed first: the watcher reads it once it sees done grow.
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    record_->elapsed.store(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    record_->done.store(done);
}

void TransferProgress::setTotal(int64_t total) {
    if (record_)
        record_->total.store(total);
}

void TransferProgress::end(bool succeeded) {
    if (watcher_) {
        if (succeeded)
            watcher_->finish();
        else
            watcher_->abandon();
    }
    // After this, report and setTotal find no record and do nothing until start runs again.
    watcher_.reset();
    record_.reset();
}

} // namespace zd
