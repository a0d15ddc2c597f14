#pragma once
// What one transfer shares with its progress watcher. The transfer writes the
// counts, the watcher reads them; each count is one atomic 64-bit value.

#include <atomic>
#include <cstdint>
#include <functional>

namespace zd {

// tag, then total, done and elapsed milliseconds by reference (valid during the call
// only). total <= 0: the length is unknown.
using TransferProgressRoutine =
    std::function<void(int32_t tag, const int64_t& total, const int64_t& done, const int64_t& elapsed)>;

// Written into done once a transfer has succeeded; no real count takes this value.
inline constexpr int64_t transferDoneMarker = -768;

struct ProgressRecord {
    TransferProgressRoutine routine;
    int32_t tag = 0;
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> elapsed{0};
};

} // namespace zd
