// The record of what was downloaded: lines of page addresses, appended whole
// under a lock, read forgivingly (a missing newline, a cut or zero-filled tail,
// a line spoiled by hand), never written when it is no record at all.

#include "download/DownloadRecord.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace zd {
namespace {

// The file is truncated and written as raw bytes, so cases can hold NULs or lack a final newline.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Opening a path that does not exist yet succeeds. Adding the same address twice writes it only
// once. A # line and a blank line added by hand raise no notice on the next open.
TEST(DownloadRecord, KeepsPagesLineByLine) {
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
    EXPECT_TRUE(again.notice().empty()) << again.notice();
    EXPECT_TRUE(again.contains("https://b.example/play/2.html"));
    EXPECT_FALSE(again.contains("http://a.example/play/2.html"));
}

TEST(DownloadRecord, SetsDamagedLinesAsideAndUsesTheRest) {
    // 300 NUL bytes make the zero-filled tail of the cases below.
    const std::string zeros(300, '\0');
    struct Case {
        const char* what;
        std::string before;
        std::string after; // once http://h/new.html is added
        std::string setAside;
        // This is a fragment searched for inside the notice, not the whole notice.
        std::string noticeNames; // empty: no notice
    };
    const Case cases[] = {
        {"no final newline", "http://h/1502.html", "http://h/1502.html\nhttp://h/new.html\n", "", ""},
        {"a cut last line", "http://h/1.html\nhttp:/", "http://h/1.html\nhttp://h/new.html\n", "http:/\n",
         "line 2 was cut off"},
        {"a zero-filled tail", "http://h/1.html\n" + zeros, "http://h/1.html\nhttp://h/new.html\n", zeros + "\n",
         "line 2 was cut off"},
        {"nothing but zeros", zeros, "http://h/new.html\n", zeros + "\n", "line 1 was cut off"},
        {"a bad line in the middle, by hand", "http://h/1.html\n my tracks \nhttp://h/2.html\n\x01\n",
         "http://h/1.html\n my tracks \nhttp://h/2.html\n\x01\nhttp://h/new.html\n", "",
         "lines 2, 4 are no page addresses"},
        {"a bad line in the middle and a cut tail", "http://h/1.html\nnote\nhttp://h/2.html\n" + zeros,
         "http://h/1.html\nnote\nhttp://h/2.html\nhttp://h/new.html\n", zeros + "\n",
         "line 4 was cut off and is moved to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const std::filesystem::path path = folder.path() / "record.txt";
        writeFile(path, c.before);
        DownloadRecord record;
        // Damage alone does not make open fail; error() would explain it if it did.
        ASSERT_TRUE(record.open(path.string())) << record.error();
        if (c.noticeNames.empty())
            EXPECT_EQ(record.notice(), "");
        else
            EXPECT_NE(record.notice().find(c.noticeNames), std::string::npos) << record.notice();
        // Each of these addresses must be found exactly when it appeared in the file before.
        for (const char* kept : {"http://h/1502.html", "http://h/1.html", "http://h/2.html"})
            EXPECT_EQ(record.contains(kept), c.before.find(kept) != std::string::npos) << kept;
        EXPECT_TRUE(record.add("http://h/new.html")) << record.error();
        EXPECT_EQ(test::readWholeFile(path), c.after);
        // When nothing was cut off, the .bad file reads as empty, matching an empty setAside.
        EXPECT_EQ(test::readWholeFile(path.string() + ".bad"), c.setAside);

        // A second open reads the repaired file. The tail is already gone, so no cut-off notice
        // comes again.
        DownloadRecord again;
        ASSERT_TRUE(again.open(path.string()));
        EXPECT_TRUE(again.contains("http://h/new.html"));
        EXPECT_EQ(again.notice().find("cut off"), std::string::npos) << "a tail is set aside once";
    }
}

TEST(DownloadRecord, RefusesWhatIsNoRecordAndLeavesItAsItIs) {
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "record.txt";
    // Lengths are given because these values hold NUL bytes, which would end a plain C string
    // early.
    for (const std::string& other : {std::string("\x7f"
                                                 "ELF\x02\x01\x01",
                                                 7),
                                     std::string("\0\0\0\x20"
                                                 "ftypisom\n",
                                                 13),
                                     std::string("file:///etc/passwd\n")}) {
        writeFile(path, other);
        DownloadRecord refused;
        EXPECT_FALSE(refused.open(path.string())) << other;
        EXPECT_NE(refused.error().find("line 1"), std::string::npos) << refused.error();
        EXPECT_FALSE(refused.add("http://a.example/play/3.html")) << "a record that was not read is not written";
        EXPECT_EQ(test::readWholeFile(path), other);
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".bad"));
    }
    // A directory in the record's place also fails to open, with some error text.
    const std::filesystem::path aFolder = folder.path() / "a folder";
    std::filesystem::create_directory(aFolder);
    DownloadRecord notAFile;
    EXPECT_FALSE(notAFile.open(aFolder.string()));
    EXPECT_FALSE(notAFile.error().empty());
}

// The record is reached through a symlink. Appending writes to the target and leaves the link a
// link.
TEST(DownloadRecord, ALinkIsFollowedForReadingAndWriting) {
    test::TempFolder folder;
    const std::filesystem::path target = folder.path() / "mine.txt";
    const std::filesystem::path link = folder.path() / "record.txt";
    writeFile(target, "http://h/1.html\n");
    std::filesystem::create_symlink(target, link);
    DownloadRecord record;
    ASSERT_TRUE(record.open(link.string())) << record.error();
    EXPECT_TRUE(record.contains("http://h/1.html"));
    EXPECT_TRUE(record.add("http://h/2.html")) << record.error();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::readWholeFile(target), "http://h/1.html\nhttp://h/2.html\n");
}

// Addresses are compared with scheme and host case ignored and each scheme's default port dropped,
// so http on 80 and https on 443 name the same page. A different port, a path differing in case,
// port 80 under https, and a non-default port left out all differ.
TEST(DownloadRecord, OnePageIsOneTrackWhateverItsSpelling) {
    test::TempFolder folder;
    const std::filesystem::path path = folder.path() / "record.txt";
    writeFile(path,
              "HTTP://Host.Example:80/play/1.html\nhttps://b.example:443/play/2.html\nhttp://[::1]:8080/3.html\n");
    DownloadRecord record;
    ASSERT_TRUE(record.open(path.string()));
    for (const char* same :
         {"http://host.example/play/1.html", "https://HOST.example/play/1.html", "https://host.example:443/play/1.html",
          "http://b.example/play/2.html", "http://b.example:80/play/2.html", "http://[::1]:8080/3.html"})
        EXPECT_TRUE(record.contains(same)) << same;
    for (const char* other : {"http://host.example:8080/play/1.html", "http://host.example/PLAY/1.html",
                              "https://host.example:80/play/1.html", "http://[::1]/3.html"})
        EXPECT_FALSE(record.contains(other)) << other;
    const std::string before = test::readWholeFile(path);
    // An address already held under another spelling writes nothing.
    EXPECT_TRUE(record.add("https://host.example/play/1.html"));
    EXPECT_EQ(test::readWholeFile(path), before) << "written once, in whichever spelling came first";
}

// Two threads, each with its own DownloadRecord on one file, add pages 1 to 150 in the same order.
// The file must end with a newline and hold only whole lines of the expected form, each of the 151
// pages once. That holds only if each add takes account of lines the other record appended.
TEST(DownloadRecord, TwoAppendersAtOnceWriteEveryPageOnceOnWholeLines) {
    test::TempFolder folder;
    const std::string path = (folder.path() / "record.txt").string();
    // A hand edit left the last line without its newline: both appenders see it.
    writeFile(path, "http://h/0.html");
    constexpr int pages = 150;
    // Both in the same order, so that they reach each page at about the same time.
    const auto appendAll = [&](bool* ok) {
        DownloadRecord record;
        *ok = record.open(path);
        // The loop stops at the first failure, leaving *ok false.
        for (int i = 1; i <= pages && *ok; ++i)
            *ok = record.add("http://h/" + std::to_string(i) + ".html");
    };
    bool firstOk = false;
    bool secondOk = false;
    std::thread first(appendAll, &firstOk);
    std::thread second(appendAll, &secondOk);
    first.join();
    second.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);

    const std::string written = test::readWholeFile(path);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), '\n');
    std::istringstream lines(written);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.rfind("http://h/", 0) == 0 && line.size() > 14 && line.ends_with(".html")) << line;
        EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
    // This is the 150 added pages plus page 0, written by hand.
    EXPECT_EQ(seen.size(), static_cast<size_t>(pages + 1));
}

} // namespace
} // namespace zd
