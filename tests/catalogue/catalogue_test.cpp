// The library's catalogue: a folder made by an older version is taken in, a
// name another track's file holds is never given again, owed tracks come back
// until they are given up, a damaged catalogue is made anew without touching a
// track, and two programs naming at once never give one name twice.

#include "catalogue/Catalogue.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace zd {
namespace {

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string page(int id) {
    return "http://site.test/play/" + std::to_string(id) + ".html";
}

const std::string category = "http://site.test/sort/c1/1.html";

// A track of that title on page id, named as the run names files.
Catalogue::Listing listing(int id, const std::string& title) {
    Catalogue::Listing listing;
    listing.track.address = page(id);
    listing.track.name = title;
    listing.track.category = category;
    listing.candidate = [title](int32_t n) {
        return n == 1 ? title + ".mp4" : title + " (" + std::to_string(n) + ").mp4";
    };
    return listing;
}

std::vector<std::string> names(Catalogue& catalogue, const std::vector<Catalogue::Listing>& listings) {
    const auto named = catalogue.nameAndKeep(listings);
    EXPECT_TRUE(named) << catalogue.error();
    return named.value_or(std::vector<std::string>{});
}

class CatalogueTest : public ::testing::Test {
protected:
    fs::path file() const { return folder.path() / Catalogue::fileName; }
    test::TempFolder folder;
};

TEST_F(CatalogueTest, AFolderFilledBeforeIsTakenInAndItsFilesAreClaimedByTheirTracks) {
    writeFile(folder.path() / "Old.mp4", std::string(1000, 'a'));
    writeFile(folder.path() / "Half.mp4.part", "part");
    fs::create_symlink("/etc/passwd", folder.path() / "Link.mp4");
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(folder.folderText())) << catalogue.error();
    EXPECT_NE(catalogue.notice().find("1 track files"), std::string::npos) << catalogue.notice();
    const auto old = catalogue.trackOfFile("Old.mp4");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->state, CataloguedTrack::State::complete);
    EXPECT_EQ(old->size, 1000);
    EXPECT_TRUE(old->page.empty());
    EXPECT_FALSE(catalogue.trackOfFile("Half.mp4.part"));
    EXPECT_FALSE(catalogue.trackOfFile("Link.mp4"));

    // A listed track of that name may be the file's: it is given the name, and
    // claims the file once its download finds it whole. Of two, the one listed
    // last (the older) is tried; the newer never takes the name.
    EXPECT_EQ(names(catalogue, {listing(2, "Old"), listing(1, "Old")}),
              (std::vector<std::string>{"Old (2).mp4", "Old.mp4"}));
    ASSERT_TRUE(catalogue.markComplete(page(1), "Old.mp4", 1000, "\"v1\"")) << catalogue.error();
    const auto claimed = catalogue.trackOfFile("Old.mp4");
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->page, catalogue.track(page(1))->page);
    EXPECT_EQ(claimed->validator, "\"v1\"");

    // Opened again: nothing is taken in twice.
    catalogue.close();
    writeFile(folder.path() / "Later.mp4", "x");
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    EXPECT_FALSE(catalogue.trackOfFile("Later.mp4"));
}

TEST_F(CatalogueTest, ANameAnotherTracksFileHoldsIsNeverGivenAgainAndNamesStayWithTheirTracks) {
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    EXPECT_EQ(names(catalogue, {listing(1, "Mix")}), std::vector<std::string>{"Mix.mp4"});
    ASSERT_TRUE(catalogue.markComplete(page(1), "Mix.mp4", 10, ""));
    // A later list: a new track of the same title, listed above the first.
    EXPECT_EQ(names(catalogue, {listing(2, "Mix"), listing(1, "Mix"), listing(3, "Mix")}),
              (std::vector<std::string>{"Mix (2).mp4", "Mix.mp4", "Mix (3).mp4"}));
    // Owed tracks keep the names they were given, in any order.
    EXPECT_EQ(names(catalogue, {listing(3, "Mix"), listing(2, "Mix")}),
              (std::vector<std::string>{"Mix (3).mp4", "Mix (2).mp4"}));
    // The same track spelled another way is the same track.
    Catalogue::Listing shouted = listing(2, "Mix");
    shouted.track.address = "HTTP://SITE.TEST:80/play/2.html";
    EXPECT_EQ(names(catalogue, {shouted}), std::vector<std::string>{"Mix (2).mp4"});
}

TEST_F(CatalogueTest, OwedAndFailedTracksComeBackUntilTheyAreGivenUp) {
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    names(catalogue, {listing(1, "A"), listing(2, "B"), listing(3, "C")});
    ASSERT_TRUE(catalogue.markComplete(page(1), "A.mp4", 5, ""));
    ASSERT_TRUE(catalogue.markFailed(page(2), "HTTP 404"));
    const auto owedPages = [&] {
        std::vector<std::string> pages;
        for (const CataloguedTrack& track : catalogue.owedTracks({category, category}))
            pages.push_back(track.address);
        return pages;
    };
    EXPECT_EQ(owedPages(), (std::vector<std::string>{page(2), page(3)}));
    EXPECT_TRUE(catalogue.owedTracks({"http://site.test/sort/c2/1.html"}).empty());
    EXPECT_EQ(catalogue.track(page(2))->cause, "HTTP 404");

    for (int run = 2; run <= Catalogue::failedRunsToGiveUp; ++run)
        ASSERT_TRUE(catalogue.markFailed(page(2), "HTTP 404"));
    EXPECT_EQ(owedPages(), std::vector<std::string>{page(3)});
    EXPECT_TRUE(catalogue.givenUp(*catalogue.track(page(2))));
    EXPECT_FALSE(catalogue.givenUp(*catalogue.track(page(3))));
    // A failure never undoes a completion another program made meanwhile.
    ASSERT_TRUE(catalogue.markFailed(page(1), "stall"));
    EXPECT_EQ(catalogue.track(page(1))->state, CataloguedTrack::State::complete);
    EXPECT_EQ(catalogue.completePages().size(), 1u);
}

TEST_F(CatalogueTest, ADamagedCatalogueIsSetAsideAndMadeAnewFromTheFolder) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> damages = {
        {"not a database", [](const fs::path& db) { writeFile(db, "this is no database, only text\n"); }},
        {"cut in half", [](const fs::path& db) { fs::resize_file(db, fs::file_size(db) / 2); }},
        {"pages overwritten",
         [](const fs::path& db) {
             std::fstream out(db, std::ios::in | std::ios::out | std::ios::binary);
             out.seekp(100);
             out << std::string(3000, '\x5a');
         }},
    };
    for (const auto& [what, spoil] : damages) {
        SCOPED_TRACE(what);
        test::TempFolder here;
        writeFile(here.path() / "Kept.mp4", "abc");
        {
            Catalogue catalogue;
            ASSERT_TRUE(catalogue.open(here.folderText()));
            std::vector<Catalogue::Listing> many;
            for (int id = 1; id <= 200; ++id)
                many.push_back(listing(id, "T" + std::to_string(id)));
            names(catalogue, many);
        }
        spoil(here.path() / Catalogue::fileName);
        Catalogue catalogue;
        ASSERT_TRUE(catalogue.open(here.folderText())) << catalogue.error();
        EXPECT_NE(catalogue.notice().find("set aside"), std::string::npos) << catalogue.notice();
        EXPECT_TRUE(fs::exists(here.path() / (std::string(Catalogue::fileName) + ".bad")));
        EXPECT_TRUE(catalogue.trackOfFile("Kept.mp4"));
        EXPECT_EQ(fs::file_size(here.path() / "Kept.mp4"), 3u);
    }
}

TEST_F(CatalogueTest, ALinkInItsPlaceAndANewerSchemaAreLeftAlone) {
    test::TempFolder elsewhere;
    writeFile(elsewhere.path() / "target", "mine");
    fs::create_symlink(elsewhere.path() / "target", file());
    Catalogue catalogue;
    EXPECT_FALSE(catalogue.open(folder.folderText()));
    EXPECT_EQ(test::readWholeFile(elsewhere.path() / "target"), "mine");
    fs::remove(file());

    ASSERT_TRUE(catalogue.open(folder.folderText()));
    names(catalogue, {listing(1, "A")});
    catalogue.close();
    {
        // A later version's catalogue.
        Catalogue later;
        ASSERT_TRUE(later.open(folder.folderText()));
    }
    std::string bytes = test::readWholeFile(file());
    // user_version lives at offset 60, big-endian.
    bytes[63] = static_cast<char>(Catalogue::schemaVersion + 1);
    writeFile(file(), bytes);
    EXPECT_FALSE(catalogue.open(folder.folderText()));
    EXPECT_NE(catalogue.error().find("newer"), std::string::npos) << catalogue.error();
    EXPECT_EQ(test::readWholeFile(file()), bytes);
}

TEST_F(CatalogueTest, TwoProgramsNamingAtOnceNeverGiveOneNameTwice) {
    {
        Catalogue made;
        ASSERT_TRUE(made.open(folder.folderText()));
    }
    constexpr int tracksEach = 60;
    std::vector<std::string> given[2];
    std::vector<std::thread> programs;
    for (int p = 0; p < 2; ++p)
        programs.emplace_back([&, p] {
            Catalogue catalogue;
            ASSERT_TRUE(catalogue.open(folder.folderText()));
            for (int i = 0; i < tracksEach; ++i) {
                const auto named = catalogue.nameAndKeep({listing(p * 1000 + i, "Same")});
                ASSERT_TRUE(named) << catalogue.error();
                given[p].push_back(named->front());
            }
        });
    for (std::thread& program : programs)
        program.join();
    std::set<std::string> all(given[0].begin(), given[0].end());
    all.insert(given[1].begin(), given[1].end());
    EXPECT_EQ(all.size(), 2u * tracksEach);
}

} // namespace
} // namespace zd
