// A demo of the site on loopback, so that a whole run can be watched with no
// network: a category page of a few tracks, their pages and throttled media.
// Prints the category page's address on its first line and serves until its
// standard input closes or it is told to stop.
//   zarvo-demo-site [TRACKS BYTES BYTES_PER_SECOND [PAGE_DELAY_MS]]
// The benchmarks ask for more tracks (named after the demo's six in turn),
// of a given size, at a given pace (0: as fast as loopback goes), and may say
// how long a track page's script takes to show its media link (default 100 ms;
// the demo's own pages take 800 ms), so that a run bound by the links shows.
// ZD_DEMO_MEDIA names a file whose bytes every track serves instead (real
// audio, for a run that analyses what it downloads); BYTES is then ignored.

#include "support/FakeSite.h"
#include "support/TrackPages.h"
#include "text/Codec.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// A whole non-negative decimal number no larger than max, or nothing.
std::optional<long long> wholeNumber(const char* text, long long max) {
    if (text == nullptr || *text < '0' || *text > '9')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > max)
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace zd::test;
    std::signal(SIGPIPE, SIG_IGN);
    const bool custom = argc == 4 || argc == 5;
    // A page that waits longer than ten minutes would only look like a hang.
    const std::optional<long long> pageDelayMs =
        argc == 5 ? wholeNumber(argv[4], 600000) : std::optional<long long>(100);
    if ((argc != 1 && !custom) || !pageDelayMs) {
        std::cerr << "usage: zarvo-demo-site [TRACKS BYTES BYTES_PER_SECOND [PAGE_DELAY_MS]]\n";
        return 2;
    }
    FakeSite site;
    const char* names[] = {"慢摇串烧 - 午夜节拍", "电音舞曲 - 霓虹之夜", "中文 DJ - 苇歌精选",
                           "慢摇 - 海边的风",     "车载舞曲 - 一路向前", "串烧 - 经典回忆"};
    const int count = custom ? std::atoi(argv[1]) : 6;
    std::optional<std::string> givenMedia;
    if (const char* mediaFile = std::getenv("ZD_DEMO_MEDIA"); mediaFile && *mediaFile) {
        std::ifstream in(mediaFile, std::ios::binary);
        givenMedia = std::string(std::istreambuf_iterator<char>(in), {});
        if (!in.good() && !in.eof()) {
            std::cerr << "zarvo-demo-site: cannot read " << mediaFile << "\n";
            return 2;
        }
    }
    std::vector<Track> tracks;
    for (int i = 0; i < count; ++i) {
        const int id = 101 + i;
        const std::string trackId = std::to_string(id);
        const std::string name = names[i % 6] + (i < 6 ? std::string() : " " + std::to_string(i / 6 + 1));
        tracks.push_back({trackId, zd::utf8ToCp936(name)});
        const std::string mediaPath = "/media/" + trackId + ".mp4";
        addTrackPage(site, trackId, site.address(mediaPath), custom ? static_cast<int>(*pageDelayMs) : 800);
        // By default a few megabytes at a pace that shows the progress display at work.
        const size_t size = custom ? std::strtoull(argv[2], nullptr, 10) : 3 * 1024 * 1024 + (id + 1) * 1000;
        addMedia(site, mediaPath, givenMedia ? *givenMedia : mediaBytes(size, id + 1),
                 custom ? std::atoll(argv[3]) : 1024 * 1024);
    }
    site.addCategoryPage("/sort/c1/1.html", tracks);

    std::cout << site.address("/sort/c1/1.html") << std::endl;
    // Serve until the parent closes our input (or kills us).
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
