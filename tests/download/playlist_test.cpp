// The playlist of a run's new tracks: every entry leads from the playlist's
// folder to its file, whatever the names; adding keeps what the playlist
// held; the file is replaced whole, and nothing is written when nothing is new.

#include "download/Playlist.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace zd {
namespace {

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The entries of a playlist, as title and path line; nothing when it is no extended M3U.
std::optional<std::vector<std::pair<std::string, std::string>>> entriesOf(const fs::path& playlist) {
    // Binary mode leaves any '\r' at the end of a line, so "#EXTM3U\r" fails the header match;
    // reading back a CRLF file that was added to therefore also checks that the written lines end
    // in '\n' alone.
    std::ifstream in(playlist, std::ios::binary);
    std::string line, title;
    // The header may follow a UTF-8 byte-order mark (EF BB BF), since a marked playlist is kept
    // marked when it is extended.
    if (!std::getline(in, line) || (line != "#EXTM3U" && line != "\xEF\xBB\xBF#EXTM3U"))
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> entries;
    while (std::getline(in, line)) {
        // "#EXTINF:-1," is 11 characters, so substr(11) is the title. The title waits for the next
        // path line, and exchange then resets it, so a path with no title line before it gets "".
        if (line.rfind("#EXTINF:-1,", 0) == 0)
            title = line.substr(11);
        else if (line.empty() || line[0] == '#')
            return std::nullopt;
        else
            entries.emplace_back(std::exchange(title, {}), line);
    }
    // A title line with no path line after it is dropped.
    return entries;
}

class PlaylistTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names hold a space, non-ASCII characters and '#', '<', '&', so path lines must carry
        // such bytes through unchanged.
        fs::create_directories(music);
        for (const char* name : {"A B.mp4", "中文 曲.mp4", "#1 <hit> & more.mp4"})
            writeFile(music / name, name);
    }
    // The title is the name without its extension, so "A B.mp4" gives title "A B" with the
    // absolute file music/"A B.mp4".
    std::vector<PlaylistEntry> tracks(std::initializer_list<const char*> names) const {
        std::vector<PlaylistEntry> entries;
        for (const char* name : names)
            entries.push_back({fs::path(name).stem().string(), music / name});
        return entries;
    }

    test::TempFolder root;
    // The media folder's own name holds a space and non-ASCII characters, so any path line that
    // passes through it must keep them.
    fs::path music = root.path() / "音乐 DJ";
};

TEST_F(PlaylistTest, EveryEntryLeadsFromThePlaylistsFolderToItsFile) {
    fs::create_directories(root.path() / "lists" / "深 层");
    // "deep link" sits directly under root, but it leads two folders down, to lists/深 层.
    fs::create_directory_symlink(root.path() / "lists" / "深 层", root.path() / "deep link");
    const struct {
        fs::path playlist;
        const char* firstLine; // the first entry's path as written
    } cases[] = {
        {music / "新曲目.m3u", "A B.mp4"},
        {root.path() / "all.m3u", "音乐 DJ/A B.mp4"},
        {root.path() / "lists" / "深 层" / "x.m3u", "../../音乐 DJ/A B.mp4"},
        // Through a link, the way the kernel walks it: ".." is the parent of the link's target.
        {root.path() / "deep link" / "via link.m3u", "../../音乐 DJ/A B.mp4"},
    };
    const std::vector<PlaylistEntry> entries = tracks({"A B.mp4", "中文 曲.mp4", "#1 <hit> & more.mp4"});
    // Each path line joined to the playlist's folder must reach the same file as the entry
    // (fs::equivalent). Only the first line's exact spelling is pinned, so any correct relative
    // form passes for the rest.
    for (const auto& c : cases) {
        const PlaylistWrite written = writePlaylist(c.playlist, entries, false);
        ASSERT_TRUE(written.ok()) << written.error;
        const auto read = entriesOf(c.playlist);
        ASSERT_TRUE(read) << c.playlist;
        ASSERT_EQ(read->size(), entries.size()) << c.playlist;
        EXPECT_EQ((*read)[0].second, c.firstLine);
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ((*read)[i].first, entries[i].title);
            const fs::path found = c.playlist.parent_path() / (*read)[i].second;
            EXPECT_TRUE(fs::exists(found) && fs::equivalent(found, entries[i].file)) << (*read)[i].second;
        }
    }
    // A bare "#1 <hit> & more.mp4" line would read as a comment. The "./" prefix keeps it a path
    // line that still leads to the file.
    EXPECT_EQ(entriesOf(music / "新曲目.m3u")->at(2).second, "./#1 <hit> & more.mp4") << "no comment line";
    // A name is one line, whatever it holds.
    writePlaylist(music / "odd.m3u", {{"two\nlines\r", music / "A B.mp4"}}, false);
    ASSERT_TRUE(entriesOf(music / "odd.m3u"));
    // Each of '\n' and '\r' became one space, so "two\nlines\r" reads back as "two lines ".
    EXPECT_EQ(entriesOf(music / "odd.m3u")->at(0).first, "two lines ");
}

TEST_F(PlaylistTest, AddingKeepsTheEntriesThereAndReplacesWhatCannotBeRead) {
    const fs::path playlist = music / "新曲目.m3u";
    // One entry in plain '\n' form, as the playlist writer itself would leave it.
    const std::string earlier = "#EXTM3U\n#EXTINF:-1,A B\nA B.mp4\n";
    const struct {
        const char* what;
        std::optional<std::string> before; // nothing: no file there
        bool append;
        std::vector<std::string> titles; // afterwards
        // Expected non-empty only when the file there could not be read as a playlist and was
        // written over. The "no text" bytes are given with length 11 so that the three NULs after
        // "#EXTM3U\n" are not cut off.
        bool replacedNote;
    } cases[] = {
        {"no playlist yet", std::nullopt, true, {"中文 曲", "#1 <hit> & more"}, false},
        {"one of ours", earlier, true, {"A B", "中文 曲", "#1 <hit> & more"}, false},
        {"written elsewhere, CRLF and a byte-order mark",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,A B\r\nA B.mp4\r\n",
         true,
         {"A B", "中文 曲", "#1 <hit> & more"},
         false},
        {"a new one each run", earlier, false, {"中文 曲", "#1 <hit> & more"}, false},
        {"no text", std::string("#EXTM3U\n\0\0\0", 11), true, {"中文 曲", "#1 <hit> & more"}, true},
    };
    for (const auto& c : cases) {
        // Each case starts from its own state (removed, then seeded if given), so no case sees
        // what an earlier one wrote.
        fs::remove(playlist);
        if (c.before)
            writeFile(playlist, *c.before);
        // The same two tracks are added every time. With append off, or with an unreadable file,
        // these two are all that remain.
        const PlaylistWrite written = writePlaylist(playlist, tracks({"中文 曲.mp4", "#1 <hit> & more.mp4"}), c.append);
        ASSERT_TRUE(written.ok()) << c.what << ": " << written.error;
        EXPECT_EQ(!written.replaced.empty(), c.replacedNote) << c.what << ": " << written.replaced;
        const auto read = entriesOf(playlist);
        ASSERT_TRUE(read) << c.what;
        std::vector<std::string> titles;
        for (const auto& entry : *read)
            titles.push_back(entry.first);
        EXPECT_EQ(titles, c.titles) << c.what;
    }
    // A file listed already is not listed twice.
    writeFile(playlist, earlier);
    ASSERT_TRUE(writePlaylist(playlist, tracks({"A B.mp4", "中文 曲.mp4"}), true).ok());
    // "A B.mp4" is listed already, so only "中文 曲" is added: 2 entries, not 3.
    EXPECT_EQ(entriesOf(playlist)->size(), 2u);
}

TEST_F(PlaylistTest, TheFileIsReplacedWholeAndNothingIsWrittenWhenNothingIsNew) {
    const fs::path playlist = music / "新曲目.m3u";
    // Sorted file names of the media folder, for comparing before and after.
    const auto folderHolds = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(music))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> media = folderHolds();

    EXPECT_TRUE(writePlaylist(playlist, {}, false).ok());
    EXPECT_TRUE(writePlaylist(playlist, {}, true).ok());
    // Empty entry lists succeed in both modes yet leave no playlist file behind.
    EXPECT_EQ(folderHolds(), media) << "no empty playlist";

    ASSERT_TRUE(writePlaylist(playlist, tracks({"A B.mp4"}), false).ok());
    struct stat first {};
    ASSERT_EQ(::stat(playlist.c_str(), &first), 0);
    ASSERT_TRUE(writePlaylist(playlist, tracks({"中文 曲.mp4"}), true).ok());
    struct stat second {};
    ASSERT_EQ(::stat(playlist.c_str(), &second), 0);
    // A different inode after adding shows the whole file was replaced, not rewritten in place.
    EXPECT_NE(first.st_ino, second.st_ino) << "a new file renamed over the old one, not written in place";
    EXPECT_EQ(entriesOf(playlist)->size(), 2u);
    // Nothing new to add leaves the file as it is.
    ASSERT_TRUE(writePlaylist(playlist, tracks({"A B.mp4"}), true).ok());
    struct stat third {};
    ASSERT_EQ(::stat(playlist.c_str(), &third), 0);
    // Adding only an entry that is listed already keeps the same inode, so the file was not
    // touched.
    EXPECT_EQ(third.st_ino, second.st_ino);

    std::vector<std::string> expected = media;
    expected.push_back("新曲目.m3u");
    std::sort(expected.begin(), expected.end());
    // Only the playlist has been added to the folder, so no temporary file from the replacing
    // writes remains.
    EXPECT_EQ(folderHolds(), expected) << "no temporary file is left";

    // A folder that is not there: said, and nothing made.
    const PlaylistWrite failed = writePlaylist(root.path() / "missing" / "x.m3u", tracks({"A B.mp4"}), false);
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(failed.error.find("missing/x.m3u"), std::string::npos) << failed.error;
    EXPECT_FALSE(fs::exists(root.path() / "missing"));
}

// Runs that add to one playlist at once take turns: every entry of every run is
// there once, whichever wrote last.
TEST_F(PlaylistTest, WritersAddingAtOnceLoseNoEntry) {
    const fs::path playlist = music / "新曲目.m3u";
    const struct {
        int writers;
        int entriesEach;
    } cases[] = {{2, 60}, {4, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.writers) + " writers");
        fs::remove(playlist);
        // Atomic because every writer thread may count a failure at the same time.
        std::atomic<int> failures{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < c.writers; ++w)
            writers.emplace_back([&, w] {
                for (int i = 0; i < c.entriesEach; ++i) {
                    const std::string name = std::to_string(w) + "-" + std::to_string(i);
                    if (!writePlaylist(playlist, {{name, music / (name + ".mp4")}}, true).ok())
                        ++failures;
                }
            });
        for (std::thread& writer : writers)
            writer.join();
        EXPECT_EQ(failures.load(), 0);
        const auto read = entriesOf(playlist);
        ASSERT_TRUE(read);
        std::multiset<std::string> titles;
        for (const auto& entry : *read) {
            titles.insert(entry.first);
            // The files sit beside the playlist, so each path line is just the name plus ".mp4".
            EXPECT_EQ(entry.second, entry.first + ".mp4");
        }
        for (int w = 0; w < c.writers; ++w)
            for (int i = 0; i < c.entriesEach; ++i)
                EXPECT_EQ(titles.count(std::to_string(w) + "-" + std::to_string(i)), 1u) << w << "-" << i;
        // Each expected name appears exactly once and the total matches, so no entry was lost or
        // doubled.
        EXPECT_EQ(titles.size(), static_cast<size_t>(c.writers * c.entriesEach));
    }
}

// A playlist that is a link, or that starts with a byte-order mark, is still the
// user's playlist: usable beforehand, and extended where it is, as it is.
TEST_F(PlaylistTest, ALinkedOrMarkedPlaylistIsExtendedWhereItIs) {
    const fs::path lists = root.path() / "lists";
    fs::create_directories(lists);
    const std::string kept = "#EXTM3U\n#EXTINF:-1,A B\n../音乐 DJ/A B.mp4\n";
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        // path is what the run is handed; file is where the playlist's bytes live once links are
        // followed.
        fs::path path;      // what the run is given
        fs::path file;      // the file that holds the playlist
        std::string before; // in file beforehand; empty: not there
        fs::path linkTo;    // path is a link to this; empty: no link
    } cases[] = {
        {"marked", lists / "marked.m3u", lists / "marked.m3u", mark + kept, {}},
        {"a link beside it", lists / "beside.m3u", lists / "real.m3u", kept, "real.m3u"},
        {"a link from another folder", music / "far.m3u", lists / "far target.m3u", mark + kept,
         lists / "far target.m3u"},
        {"a link to a link", lists / "twice.m3u", lists / "twice target.m3u", kept, "beside twice.m3u"},
        {"a link to a playlist not there yet", lists / "dangling.m3u", lists / "later.m3u", "", "later.m3u"},
    };
    // With this link, twice.m3u leads through "beside twice.m3u" to "twice target.m3u": two hops,
    // both targets relative to lists.
    fs::create_symlink("twice target.m3u", lists / "beside twice.m3u");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.before.empty())
            writeFile(c.file, c.before);
        if (!c.linkTo.empty())
            fs::create_symlink(c.linkTo, c.path);
        // An empty string means usable, including for a link whose target does not exist yet.
        EXPECT_EQ(playlistUnusable(c.path), "");

        const PlaylistWrite written = writePlaylist(c.path, tracks({"中文 曲.mp4"}), true);
        ASSERT_TRUE(written.ok()) << written.error;
        EXPECT_EQ(written.replaced, "");
        const bool link = fs::is_symlink(c.path);
        EXPECT_EQ(link, !c.linkTo.empty());
        // The link is kept, with the same target text, rather than replaced by a plain file.
        EXPECT_EQ(link ? fs::read_symlink(c.path) : fs::path(), c.linkTo);
        const std::string bytes = test::readWholeFile(c.file);
        EXPECT_EQ(bytes.rfind(mark, 0) == 0, c.before.rfind(mark, 0) == 0) << "the mark is kept, never added";
        const auto read = entriesOf(c.file);
        ASSERT_TRUE(read) << bytes;
        std::vector<std::string> titles;
        for (const auto& [title, line] : *read) {
            titles.push_back(title);
            // Lines start from the folder of the file that holds the playlist, not of the link.
            // For far.m3u in the music folder, they must still lead from lists.
            EXPECT_TRUE(fs::exists(c.file.parent_path() / line)) << line << ": from the file's own folder";
        }
        const std::vector<std::string> expected =
            c.before.empty() ? std::vector<std::string>{"中文 曲"} : std::vector<std::string>{"A B", "中文 曲"};
        EXPECT_EQ(titles, expected);
    }
}

// What would make the playlist unwritable, or cost the user a file, is found before
// anything is downloaded; a playlist, an empty file or no file at all is fine.
TEST_F(PlaylistTest, APlaylistThatCouldNotBeWrittenOrWouldReplaceAnotherFileIsFoundBeforehand) {
    const fs::path folder = root.path();
    std::ofstream(folder / "kept.m3u") << "#EXTM3U\n#EXTINF:-1,a\na.mp4\n";
    std::ofstream(folder / "empty.m3u");
    std::ofstream(folder / "notes.txt") << "my notes\n";
    fs::create_directory(folder / "dir.m3u");
    fs::create_symlink(folder / "kept.m3u", folder / "link.m3u");
    const struct {
        fs::path path;
        bool usable;
    } cases[] = {
        {folder / "new.m3u", true},          {folder / "kept.m3u", true},   {folder / "empty.m3u", true},
        {folder / "link.m3u", true},         {folder / "notes.txt", false}, {folder / "dir.m3u", false},
        {folder / "no" / "such.m3u", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playlistUnusable(c.path).empty(), c.usable) << c.path << ": " << playlistUnusable(c.path);
    // Checking reads only: the non-playlist file keeps its bytes.
    EXPECT_EQ(test::readWholeFile(folder / "notes.txt"), "my notes\n");
}

} // namespace
} // namespace zd
