#pragma once
// One thread that polls a transfer's ProgressRecord every 10 ms and hands the
// counts to the record's routine. It touches only the record, never the transfer.
//
// A poll reports when done has grown since the previous poll; once done holds
// transferDoneMarker, one last report follows with done = total and elapsed = the
// previous report's elapsed + 50 (0 when there was none). finish() and abandon()
// join the thread, so no report can come after either has returned.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "transfer/ProgressRecord.h"

namespace zd {

class ProgressWatcher {
public:
    explicit ProgressWatcher(std::shared_ptr<ProgressRecord> record);
    ~ProgressWatcher(); // abandons the watch when still running
    ProgressWatcher(const ProgressWatcher&) = delete;
    ProgressWatcher& operator=(const ProgressWatcher&) = delete;

    // The transfer succeeded: the last report has been made when this returns.
    void finish();
    // The transfer failed: stops without the last report.
    void abandon();

private:
    void run();
    void stop(bool succeeded);

    std::shared_ptr<ProgressRecord> record_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace zd
