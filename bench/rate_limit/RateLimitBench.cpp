// Downloads one address N times at once through HttpTransfer, all sharing one
// RateBudget, the way a run's media transfers do. Samples the bytes written by
// all of them every 10 ms and prints: the bytes, the seconds from the first
// request to the last byte, the average rate and the most bytes in any one
// second.
//
// usage: bench_rate_limit <address> <folder> <bytes per second> <transfers>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "transfer/HttpTransfer.h"
#include "transfer/RateBudget.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds;
    int64_t bytes;
};

// The most bytes any window of one second holds; a window may start before the first sample.
int64_t largestSecond(const std::vector<Sample>& samples) {
    int64_t largest = 0;
    size_t from = 0;
    for (const Sample& sample : samples) {
        while (samples[from].seconds < sample.seconds - 1.0)
            ++from;
        const int64_t before = from == 0 ? 0 : samples[from - 1].bytes;
        largest = std::max(largest, sample.bytes - before);
    }
    return largest;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <address> <folder> <bytes per second> <transfers>\n", argv[0]);
        return 2;
    }
    const int64_t rate = std::atoll(argv[3]);
    const int count = std::atoi(argv[4]);
    if (count < 1 || rate < 0 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return 2;
    auto budget = std::make_shared<zd::RateBudget>(rate);
    std::vector<std::atomic<int64_t>> done(static_cast<size_t>(count));
    std::atomic<int> running{count};
    std::atomic<bool> failed{false};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            zd::HttpTransfer transfer;
            transfer.setRateBudget(budget);
            std::filesystem::path folder = argv[2];
            const bool ok = transfer.open("GET", argv[1]) && transfer.addHeader("Range", "bytes=0-") &&
                            transfer.send() &&
                            transfer.receiveToFile(
                                folder, "out" + std::to_string(i) + ".bin",
                                [&done, i](int32_t, const int64_t& total, const int64_t& now, const int64_t&) {
                                    done[static_cast<size_t>(i)] = now == total ? total : now;
                                },
                                123);
            if (!ok) {
                std::fprintf(stderr, "transfer %d: %s\n", i, transfer.lastError().c_str());
                failed = true;
            }
            --running;
        });
    std::vector<Sample> samples;
    for (;;) {
        const bool last = running.load() == 0;
        int64_t bytes = 0;
        for (const auto& d : done)
            bytes += d.load();
        samples.push_back({std::chrono::duration<double>(Clock::now() - start).count(), bytes});
        if (last)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::thread& thread : threads)
        thread.join();
    curl_global_cleanup();
    const Sample& end = samples.back();
    std::printf("%lld %.3f %.0f %lld\n", static_cast<long long>(end.bytes), end.seconds, end.bytes / end.seconds,
                static_cast<long long>(largestSecond(samples)));
    return failed ? 1 : 0;
}
