// The catalogue as runs use it, without a browser: a list's last step (names
// against the library, owed tracks added, given-up tracks left out, the rule
// that keeps others' files) and the catalogue's own thread, which takes posts
// from one thread and answers calls from another in the order they came, and
// says once what it cannot open.

#include "core/library/LibraryCatalogue.h"
#include "text/Codec.h"

#include "support/QtEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zd {
namespace {

const Text category = "http://site.test/sort/c1/1.html";

TrackRecord row(int id, const std::string& name) {
    TrackRecord record;
    record.name = utf8ToCp936(name);
    record.link = "http://site.test/play/" + std::to_string(id) + ".html";
    record.category = category;
    record.album = category;
    return record;
}

std::vector<std::string> fileNames(const std::vector<TrackRecord>& records) {
    std::vector<std::string> names;
    for (const TrackRecord& record : records)
        names.push_back(cp936ToUtf8(record.fileName));
    return names;
}

TEST(LibraryCatalogue, AListIsNamedAgainstTheLibraryWithWhatItOwesAndWithoutWhatItGaveUp) {
    test::TempFolder folder;
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    // An earlier run: track 1 complete as 混音.mp4, track 2 failed once, track 3 given up.
    std::vector<TrackRecord> earlier{row(1, "混音"), row(2, "慢摇"), row(3, "旧歌")};
    LibraryCatalogue::finishList(catalogue, {category}, earlier, {});
    ASSERT_TRUE(catalogue.markComplete(cp936ToUtf8(earlier[0].link), "混音.mp4", 10, ""));
    ASSERT_TRUE(catalogue.markFailed(cp936ToUtf8(earlier[1].link), "HTTP 404"));
    for (int run = 0; run < Catalogue::failedRunsToGiveUp; ++run)
        ASSERT_TRUE(catalogue.markFailed(cp936ToUtf8(earlier[2].link), "HTTP 410"));

    // The page now lists a new track of track 1's title, track 1 itself and the given-up one.
    std::vector<TrackRecord> listed{row(4, "混音"), row(1, "混音"), row(3, "旧歌")};
    const std::vector<Text> notes = LibraryCatalogue::finishList(catalogue, {category}, listed, {});
    EXPECT_EQ(fileNames(listed), (std::vector<std::string>{"混音 (2).mp4", "混音.mp4", "慢摇.mp4"}));
    EXPECT_EQ(cp936ToUtf8(listed[2].link), "http://site.test/play/2.html") << "the owed track comes back";
    EXPECT_EQ(cp936ToUtf8(listed[2].number), "3");
    // Only the track's own complete file may be replaced.
    EXPECT_TRUE(listed[0].keepsOthersFiles);
    EXPECT_FALSE(listed[1].keepsOthersFiles);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(cp936ToUtf8(notes[0]).find("不再尝试（HTTP 410）"), std::string::npos) << cp936ToUtf8(notes[0]);

    // Without a catalogue, names are unique within the list and no file at a name is taken as the track's.
    Catalogue closed;
    std::vector<TrackRecord> alone{row(5, "混音"), row(6, "混音")};
    EXPECT_TRUE(LibraryCatalogue::finishList(closed, {category}, alone, {}).empty());
    EXPECT_EQ(fileNames(alone), (std::vector<std::string>{"混音.mp4", "混音 (2).mp4"}));
    EXPECT_TRUE(alone[0].keepsOthersFiles && alone[1].keepsOthersFiles);
}

TEST(LibraryCatalogue, PostsAndCallsFromTwoThreadsAreTakenInTheirOrderAndAFaultIsSaidOnce) {
    test::TempFolder folder;
    const std::string library = folder.folderText();
    LibraryCatalogue catalogue;
    std::vector<std::string> problems;
    QObject::connect(&catalogue, &LibraryCatalogue::problem,
                     [&](const Text& words) { problems.push_back(cp936ToUtf8(words)); });
    constexpr int tracks = 50;
    // This thread posts completions as the window's does; another thread asks, as an extraction does.
    for (int id = 0; id < tracks; ++id)
        catalogue.post(library, [id](Catalogue& opened) {
            opened.markComplete("http://site.test/play/" + std::to_string(id) + ".html",
                                "t" + std::to_string(id) + ".mp4", id, "");
        });
    std::atomic<size_t> seen{0};
    std::thread asking(
        [&] { catalogue.call(library, [&](Catalogue& opened) { seen = opened.completePages().size(); }); });
    asking.join();
    EXPECT_EQ(seen.load(), static_cast<size_t>(tracks)) << "a call comes after what was posted before it";

    // A folder that is a file cannot hold a catalogue: said once, however many jobs ask for it.
    const std::string notAFolder = (folder.path() / "file").string();
    std::ofstream(notAFolder) << "x";
    bool ranClosed = false;
    for (int job = 0; job < 3; ++job)
        catalogue.post(notAFolder, [](Catalogue&) {});
    catalogue.call(notAFolder, [&](Catalogue& opened) { ranClosed = !opened.isOpen(); });
    catalogue.settle();
    EXPECT_TRUE(ranClosed);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("曲库索引无法打开", 0), 0u) << problems[0];
}

} // namespace
} // namespace zd
