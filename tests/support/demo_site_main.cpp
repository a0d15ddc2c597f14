// A demo of the site on loopback, so that a whole run can be watched with no
// network: a category page of a few tracks, their pages and throttled media.
// Prints the category page's address on its first line and serves until its
// standard input closes or it is told to stop.

#include "support/FakeSite.h"
#include "support/TrackPages.h"
#include "text/Codec.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

int main() {
    using namespace zd::test;
    std::signal(SIGPIPE, SIG_IGN);
    FakeSite site;
    const char* names[] = {"慢摇串烧 - 午夜节拍", "电音舞曲 - 霓虹之夜", "中文 DJ - 苇歌精选",
                           "慢摇 - 海边的风",     "车载舞曲 - 一路向前", "串烧 - 经典回忆"};
    std::vector<Track> tracks;
    int id = 101;
    for (const char* name : names) {
        const std::string trackId = std::to_string(id++);
        tracks.push_back({trackId, zd::utf8ToCp936(name)});
        const std::string mediaPath = "/media/" + trackId + ".mp4";
        addTrackPage(site, trackId, site.address(mediaPath), 800);
        // A few megabytes at a pace that shows the progress display at work.
        addMedia(site, mediaPath, mediaBytes(3 * 1024 * 1024 + id * 1000, id), 1024 * 1024);
    }
    site.addCategoryPage("/sort/c1/1.html", tracks);

    std::cout << site.address("/sort/c1/1.html") << std::endl;
    // Serve until the parent closes our input (or kills us).
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
