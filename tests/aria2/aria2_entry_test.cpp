// One entry of an aria2 input file: the values the download would use, as
// aria2 reads them, and nothing a value could smuggle in.

#include "aria2/Aria2Entry.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(Aria2Entry, InputFileEntries) {
    // The values come from the row and the settings as the download uses them: the folder ends in "/",
    // the proxy goes without its credentials, which follow decoded, the limit in bytes per second.
    DownloadJob job;
    job.mediaUrl = "http://m/\xCE\xE8 1.mp4";
    job.fileName = utf8ToCp936("舞曲.mp4");
    job.folder = "/music";
    job.referer = "http://s/";
    const std::string common = "  out=舞曲.mp4\n"
                               "  dir=/music/\n"
                               "  header=Referer: http://s/\n"
                               "  header=User-Agent: Mozilla/5.0 (iPad; CPU OS 5_0 like Mac OS X) AppleWebKit/534.46 "
                               "(KHTML, like Gecko) Version/5.1 Mobile/9A334 Safari/7534.48.3\n"
                               "  follow-torrent=false\n"
                               "  follow-metalink=false\n"
                               "  auto-file-renaming=false\n"
                               "  allow-overwrite=false\n";
    EXPECT_EQ(aria2InputEntry(aria2EntryOf(job, 0)), "http://m/%CE%E8%201.mp4\n" + common);
    job.proxy = "http://me:p%40ss%3Aw@[::1]:3128/";
    EXPECT_EQ(aria2InputEntry(aria2EntryOf(job, 524288)), "http://m/%CE%E8%201.mp4\n" + common +
                                                              "  all-proxy=http://[::1]:3128\n"
                                                              "  all-proxy-user=me\n"
                                                              "  all-proxy-passwd=p@ss:w\n"
                                                              "  http-proxy=\n  https-proxy=\n  no-proxy=\n"
                                                              "  max-download-limit=524288\n");
    job.proxy = "http://proxy:8080";
    EXPECT_EQ(aria2InputEntry(aria2EntryOf(job, 0)), "http://m/%CE%E8%201.mp4\n" + common +
                                                         "  all-proxy=http://proxy:8080\n"
                                                         "  http-proxy=\n  https-proxy=\n  no-proxy=\n");
    // A line end in a value cannot smuggle in an option of its own.
    Aria2Entry lineEnd;
    lineEnd.address = "http://m/1.mp4";
    lineEnd.out = "a\nb.mp4";
    EXPECT_EQ(aria2InputEntry(lineEnd).find("\nb.mp4"), std::string::npos);
}

} // namespace
} // namespace zd
