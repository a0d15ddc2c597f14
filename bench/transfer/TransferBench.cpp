// One download through HttpTransfer the way the download run does it: GET with the
// five headers, send, then the body into a file with a progress routine. Prints the
// seconds it took, the bytes, the number of reports and the peak resident memory.
//
// usage: bench_transfer <address> <folder> <file name>
// run.sh times it against curl; `run.sh --against COMMIT` times that commit's build of
// it in the same runs, which shows a regression before it lands.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <curl/curl.h>

#include "transfer/HttpTransfer.h"

namespace {

// Peak resident set of this process in KiB, from /proc.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <address> <folder> <file name>\n", argv[0]);
        return 2;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return 1;
    const auto start = std::chrono::steady_clock::now();
    std::atomic<long> reports{0};
    std::atomic<int64_t> lastDone{0};
    bool ok = false;
    zd::Text error;
    {
        zd::HttpTransfer transfer;
        ok = transfer.open("GET", argv[1]) && transfer.addHeader("Connection", "keep-alive") &&
             transfer.addHeader("Range", "bytes=0-") && transfer.addHeader("Accept", "*/*") &&
             transfer.addHeader("Referer", "http://127.0.0.1/") &&
             transfer.addHeader("User-Agent", " Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X)") && transfer.send();
        std::filesystem::path folder = argv[2];
        ok = ok && transfer.receiveToFile(
                       folder, argv[3],
                       [&](int32_t, const int64_t&, const int64_t& done, const int64_t&) {
                           ++reports;
                           lastDone = done;
                       },
                       123);
        error = transfer.lastError();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_global_cleanup();
    std::printf("ok=%d seconds=%.3f bytes=%lld reports=%ld peak_rss_kib=%ld%s%s\n", ok ? 1 : 0, seconds,
                static_cast<long long>(lastDone.load()), reports.load(), peakResidentKiB(),
                ok ? "" : " error=", ok ? "" : error.c_str());
    return ok ? 0 : 1;
}
