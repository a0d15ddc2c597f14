// The file of links for aria2: a row goes in as the daemon's hand-off would
// send it, or is left out and told, for want of a web link and for every
// reason that hand-off refuses a row; the file is its owner's only.

#include "core/downloads/Aria2Handoff.h"
#include "core/downloads/LinkExport.h"
#include "text/Codec.h"

#include "support/QtEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zd {
namespace {

TEST(LinkExport, ARowGoesInOrIsLeftOutForTheReasonsTheDaemonsHandOffRefusesIt) {
    test::TempFolder folder;
    // Something of the track's name that is no regular file: aria2 would follow it.
    std::filesystem::create_directory(folder.path() / "planted.mp4");
    struct Case {
        const char* name;
        const char* link; // the link its page showed
        const char* proxy;
        std::string told; // empty: it goes in
    } cases[] = {
        {"plain", "http://m/1.mp4", "", ""},
        {"none", "", "", "no media link: none"},
        {"magnet", "magnet:?xt=urn:btih:0123", "", "no media link: magnet"},
        {"planted", "http://m/2.mp4", "", "planted: " + std::string(aria2OddEntryNote) + "planted.mp4"},
        {"socks", "http://m/3.mp4", "socks5://127.0.0.1:1080", "socks: aria2 不支持 SOCKS 代理，未交给 aria2"},
    };
    for (const Case& c : cases) {
        TrackTable tracks;
        TrackRecord record;
        record.number = "1";
        record.name = c.name;
        record.link = "http://s/play/1.html";
        record.siteRoot = "http://s/";
        tracks.appendRows({record});
        tracks.setFileName(0, std::string(c.name) + ".mp4");
        RunSettings settings;
        settings.saveFolder = folder.path();
        settings.proxy = c.proxy;
        const std::filesystem::path file = folder.path() / "links.txt";
        // Readable by all before: narrowed, and emptied.
        std::ofstream(file) << "old";
        std::filesystem::permissions(file, std::filesystem::perms(0644));

        LinkExport links;
        ASSERT_EQ(links.open(file.string()), "") << c.name;
        links.keep(tracks.rowId(0), c.link);
        std::vector<std::string> told;
        const int leftOut = links.write(tracks, settings, [&](const std::string& words) { told.push_back(words); });

        const std::string written = test::readWholeFile(file);
        EXPECT_EQ(std::filesystem::status(file).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << c.name;
        if (c.told.empty()) {
            EXPECT_EQ(leftOut, 0) << c.name;
            EXPECT_TRUE(told.empty()) << c.name;
            EXPECT_EQ(written, aria2InputEntry(aria2EntryFor(*tracks.record(0), c.link, settings))) << c.name;
        } else {
            EXPECT_EQ(leftOut, 1) << c.name;
            EXPECT_EQ(told, std::vector<std::string>{c.told}) << c.name;
            EXPECT_EQ(written, "") << c.name;
        }
    }
}

TEST(LinkExport, AFileThatCannotBeMadeSaysWhy) {
    LinkExport links;
    EXPECT_EQ(links.open("/nonexistent/folder/links.txt"), "No such file or directory");
}

} // namespace
} // namespace zd
