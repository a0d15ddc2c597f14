// The record of what was downloaded: lines of page addresses, read whole or
// not at all, appended one by one, never written when it could not be read.

#include "download/DownloadRecord.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zd {
namespace {

TEST(DownloadRecord, KeepsPagesLineByLineAndRefusesWhatIsNoRecord) {
    test::TempFolder folder;
    const std::string path = (folder.path() / "record.txt").string();
    DownloadRecord record;
    ASSERT_TRUE(record.open(path)) << "a record not written yet is empty";
    EXPECT_TRUE(record.add("http://a.example/play/1.html"));
    EXPECT_TRUE(record.add("http://a.example/play/1.html")); // once only
    EXPECT_TRUE(record.add("https://b.example/play/2.html"));
    EXPECT_EQ(test::readWholeFile(path), "http://a.example/play/1.html\nhttps://b.example/play/2.html\n");

    DownloadRecord again;
    std::ofstream(path, std::ios::app) << "# a note of the user's\n\n";
    ASSERT_TRUE(again.open(path));
    EXPECT_TRUE(again.contains("https://b.example/play/2.html"));
    EXPECT_FALSE(again.contains("http://a.example/play/2.html"));

    for (const std::string& corrupt : {std::string("http://a.example/1.html\nnot a page\n"),
                                       std::string("\x7f"
                                                   "ELF\x02\x01\x01",
                                                   7),
                                       std::string("file:///etc/passwd\n")}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << corrupt;
        DownloadRecord refused;
        EXPECT_FALSE(refused.open(path)) << corrupt;
        EXPECT_FALSE(refused.error().empty());
        EXPECT_FALSE(refused.add("http://a.example/play/3.html")) << "a record that was not read is not written";
        EXPECT_EQ(test::readWholeFile(path), corrupt);
    }
}

} // namespace
} // namespace zd
