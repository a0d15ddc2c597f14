#pragma once
// The progress side of one transfer: the record its counts go into and the watcher
// thread that reports them. Without a routine nothing is started and every call is a
// no-op.

#include <chrono>
#include <cstdint>
#include <memory>

#include "transfer/ProgressRecord.h"
#include "transfer/ProgressWatcher.h"

namespace zd {

class TransferProgress {
public:
    TransferProgress() = default;
    ~TransferProgress(); // end(false)
    TransferProgress(const TransferProgress&) = delete;
    TransferProgress& operator=(const TransferProgress&) = delete;

    // total <= 0: the length is unknown.
    void start(TransferProgressRoutine routine, int32_t tag, int64_t total);
    void report(int64_t done);
    void setTotal(int64_t total);
    // Joins the watcher: after a success its last report has been made, after a failure
    // none is made.
    void end(bool succeeded);

private:
    std::shared_ptr<ProgressRecord> record_;
    std::unique_ptr<ProgressWatcher> watcher_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace zd
