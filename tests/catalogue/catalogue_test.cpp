// The library's catalogue: a folder made by an older version is taken in, a
// name another track's file holds is never given again, owed tracks come back
// until they are given up, a damaged catalogue is made anew without touching a
// track, and two programs naming at once never give one name twice. What
// listening found stays with the file's audio, is heard once, and finds the
// same audio kept under another file.

#include "catalogue/Catalogue.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace zd {
namespace {

// Truncates, so a file written twice holds only the last bytes given.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The page address a track is listed under; ids double as the keys that markComplete, markFailed
// and track() look tracks up by.
std::string page(int id) {
    return "http://site.test/play/" + std::to_string(id) + ".html";
}

const std::string category = "http://site.test/sort/c1/1.html";

// A track of that title on page id, named as the run names files.
Catalogue::Listing listing(int id, const std::string& title) {
    // Every listing shares one category, which is what owedTracks filters on further down.
    Catalogue::Listing listing;
    listing.track.address = page(id);
    listing.track.name = title;
    listing.track.category = category;
    // The name a run would try on its n-th attempt: n = 1 gives "Mix.mp4", n = 3 gives "Mix
    // (3).mp4". The expected names below follow from this rule.
    listing.candidate = [title](int32_t n) {
        return n == 1 ? title + ".mp4" : title + " (" + std::to_string(n) + ").mp4";
    };
    return listing;
}

std::vector<std::string> names(Catalogue& catalogue, const std::vector<Catalogue::Listing>& listings) {
    // On failure the test is marked failed with the catalogue's error and an empty list comes
    // back, so the caller's comparison fails instead of dereferencing an empty optional.
    const auto named = catalogue.nameAndKeep(listings);
    EXPECT_TRUE(named) << catalogue.error();
    return named.value_or(std::vector<std::string>{});
}

// Fingerprints compared as kept: the same bytes are the same audio, which
// sameAudio holds too, and keeps these tests apart from its thresholds.
const Catalogue::AudioMatch sameBytes = [](std::string_view ours, std::string_view theirs) { return ours == theirs; };

// A couple of minutes of a fingerprint's bytes, different for every seed.
std::string fingerprint(uint32_t seed) {
    std::string bytes;
    // Each step is a 32-bit linear congruential update, wrapping on overflow, and gives four
    // bytes, low byte first; 960 steps make 3840 bytes. Different seeds start from different
    // values, so heard(1) and heard(2) differ.
    uint32_t value = seed * 2654435761u + 1;
    for (int i = 0; i < 960; ++i) {
        value = value * 1664525u + 1013904223u;
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    }
    return bytes;
}

// All fields but the fingerprint are fixed, so two results differ only by seed, and analysedAt is
// set so the catalogue's clock is not used for it.
TrackListening heard(uint32_t seed) {
    TrackListening listening;
    listening.bpm = 128.5;
    listening.key = "F#m";
    listening.gainDb = -6.25;
    listening.peak = 0.98;
    listening.fingerprint = fingerprint(seed);
    listening.seconds = 241.5;
    listening.analysedAt = 1700000000;
    return listening;
}

// Exact equality on every field, doubles included, so a result read back must match what was noted
// bit for bit.
bool operator==(const TrackListening& a, const TrackListening& b) {
    return a.bpm == b.bpm && a.key == b.key && a.gainDb == b.gainDb && a.peak == b.peak &&
           a.fingerprint == b.fingerprint && a.seconds == b.seconds && a.problem == b.problem &&
           a.analysedAt == b.analysedAt;
}

class CatalogueTest : public ::testing::Test {
protected:
    // The catalogue's own file inside the folder it catalogues.
    fs::path file() const { return folder.path() / Catalogue::fileName; }
    test::TempFolder folder;
};

TEST_F(CatalogueTest, AFolderFilledBeforeIsTakenInAndItsFilesAreClaimedByTheirTracks) {
    // One whole file, one partial download and one symbolic link: only the first should be taken
    // in.
    writeFile(folder.path() / "Old.mp4", std::string(1000, 'a'));
    writeFile(folder.path() / "Half.mp4.part", "part");
    fs::create_symlink("/etc/passwd", folder.path() / "Link.mp4");
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(folder.folderText())) << catalogue.error();
    // The notice counts only Old.mp4, since the part file and the link are skipped.
    EXPECT_NE(catalogue.notice().find("1 track files"), std::string::npos) << catalogue.notice();
    const auto old = catalogue.trackOfFile("Old.mp4");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->state, CataloguedTrack::State::complete);
    EXPECT_EQ(old->size, 1000);
    // A file taken in has no track yet, so its page is empty until a listing claims it.
    EXPECT_TRUE(old->page.empty());
    EXPECT_FALSE(catalogue.trackOfFile("Half.mp4.part"));
    EXPECT_FALSE(catalogue.trackOfFile("Link.mp4"));

    // A listed track of that name may be the file's: it is given the name, and
    // claims the file once its download finds it whole. Of two, the one listed
    // last (the older) is tried; the newer never takes the name.
    EXPECT_EQ(names(catalogue, {listing(2, "Old"), listing(1, "Old")}),
              (std::vector<std::string>{"Old (2).mp4", "Old.mp4"}));
    // The size matches the 1000 bytes on disk, and with that the track on page 1 claims the file
    // taken in.
    ASSERT_TRUE(catalogue.markComplete(page(1), "Old.mp4", 1000, "\"v1\"")) << catalogue.error();
    const auto claimed = catalogue.trackOfFile("Old.mp4");
    ASSERT_TRUE(claimed);
    // Compared through track() rather than page(1), because the page may be stored in another
    // spelling than the address.
    EXPECT_EQ(claimed->page, catalogue.track(page(1))->page);
    EXPECT_EQ(claimed->validator, "\"v1\"");

    // Opened again: nothing is taken in twice.
    catalogue.close();
    // Later.mp4 appears only after the catalogue exists, so opening again must not take it in.
    writeFile(folder.path() / "Later.mp4", "x");
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    EXPECT_FALSE(catalogue.trackOfFile("Later.mp4"));
}

TEST_F(CatalogueTest, ANameAnotherTracksFileHoldsIsNeverGivenAgainAndNamesStayWithTheirTracks) {
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    // Completing Mix.mp4 makes that name belong to track 1 from here on.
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
    // Upper-case scheme and host plus the default port 80 must resolve to the page of track 2.
    shouted.track.address = "HTTP://SITE.TEST:80/play/2.html";
    EXPECT_EQ(names(catalogue, {shouted}), std::vector<std::string>{"Mix (2).mp4"});
}

TEST_F(CatalogueTest, OwedAndFailedTracksComeBackUntilTheyAreGivenUp) {
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    // Three owed tracks; below, A completes, B fails once and C stays owed.
    names(catalogue, {listing(1, "A"), listing(2, "B"), listing(3, "C")});
    ASSERT_TRUE(catalogue.markComplete(page(1), "A.mp4", 5, ""));
    ASSERT_TRUE(catalogue.markFailed(page(2), "HTTP 404"));
    const auto owedPages = [&] {
        std::vector<std::string> pages;
        // The category is given twice, yet each owed or failed track must come back once.
        for (const CataloguedTrack& track : catalogue.owedTracks({category, category}))
            pages.push_back(track.address);
        return pages;
    };
    EXPECT_EQ(owedPages(), (std::vector<std::string>{page(2), page(3)}));
    // A category nothing was listed under has nothing owed.
    EXPECT_TRUE(catalogue.owedTracks({"http://site.test/sort/c2/1.html"}).empty());
    EXPECT_EQ(catalogue.track(page(2))->cause, "HTTP 404");

    // Together with the first failure this makes exactly failedRunsToGiveUp failures, the count at
    // which B drops out of the owed list.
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
    // Three ways of spoiling the file: replacing it with text, cutting it in half, and overwriting
    // pages.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> damages = {
        {"not a database", [](const fs::path& db) { writeFile(db, "this is no database, only text\n"); }},
        {"cut in half", [](const fs::path& db) { fs::resize_file(db, fs::file_size(db) / 2); }},
        {"pages overwritten",
         [](const fs::path& db) {
             std::fstream out(db, std::ios::in | std::ios::out | std::ios::binary);
             // Starting at offset 100 leaves SQLite's 100-byte file header intact and spoils the
             // content that follows it.
             out.seekp(100);
             out << std::string(3000, '\x5a');
         }},
    };
    for (const auto& [what, spoil] : damages) {
        SCOPED_TRACE(what);
        // A fresh folder for each damage, so a .bad file left by one case cannot satisfy the next.
        test::TempFolder here;
        writeFile(here.path() / "Kept.mp4", "abc");
        {
            // Opened and filled in its own block, so the catalogue is closed before its file is
            // spoiled.
            Catalogue catalogue;
            ASSERT_TRUE(catalogue.open(here.folderText()));
            std::vector<Catalogue::Listing> many;
            // 200 named tracks grow the database so the damages fall on stored rows.
            for (int id = 1; id <= 200; ++id)
                many.push_back(listing(id, "T" + std::to_string(id)));
            names(catalogue, many);
        }
        spoil(here.path() / Catalogue::fileName);
        Catalogue catalogue;
        // Opening still succeeds: the spoiled file is set aside and a new catalogue is built from
        // the folder.
        ASSERT_TRUE(catalogue.open(here.folderText())) << catalogue.error();
        EXPECT_NE(catalogue.notice().find("set aside"), std::string::npos) << catalogue.notice();
        EXPECT_TRUE(fs::exists(here.path() / (std::string(Catalogue::fileName) + ".bad")));
        EXPECT_TRUE(catalogue.trackOfFile("Kept.mp4"));
        // Rebuilding takes the track file in again without changing its 3 bytes.
        EXPECT_EQ(fs::file_size(here.path() / "Kept.mp4"), 3u);
    }
}

TEST_F(CatalogueTest, ALinkInItsPlaceAndANewerSchemaAreLeftAlone) {
    test::TempFolder elsewhere;
    writeFile(elsewhere.path() / "target", "mine");
    // The catalogue's name is taken by a link to a file outside the folder.
    fs::create_symlink(elsewhere.path() / "target", file());
    Catalogue catalogue;
    // Opening is refused, and the file the link points to keeps its bytes.
    EXPECT_FALSE(catalogue.open(folder.folderText()));
    EXPECT_EQ(test::readWholeFile(elsewhere.path() / "target"), "mine");
    // With the link gone, the next open makes a real catalogue file.
    fs::remove(file());

    ASSERT_TRUE(catalogue.open(folder.folderText()));
    names(catalogue, {listing(1, "A")});
    catalogue.close();
    {
        // A later version's catalogue.
        Catalogue later;
        // Opened and closed at once within the block, before the file's bytes are read.
        ASSERT_TRUE(later.open(folder.folderText()));
    }
    std::string bytes = test::readWholeFile(file());
    // user_version lives at offset 60, big-endian.
    bytes[63] = static_cast<char>(Catalogue::schemaVersion + 1);
    writeFile(file(), bytes);
    // A newer schema is refused with an error naming it newer, and the file is not rewritten.
    EXPECT_FALSE(catalogue.open(folder.folderText()));
    EXPECT_NE(catalogue.error().find("newer"), std::string::npos) << catalogue.error();
    EXPECT_EQ(test::readWholeFile(file()), bytes);
}

TEST_F(CatalogueTest, TwoProgramsNamingAtOnceNeverGiveOneNameTwice) {
    {
        // Made once beforehand, so both threads open a catalogue that already exists.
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
                // Disjoint page ids (0 to 59 and 1000 to 1059) all titled "Same", so every call
                // asks for a new name of the same title while the other thread does too.
                const auto named = catalogue.nameAndKeep({listing(p * 1000 + i, "Same")});
                ASSERT_TRUE(named) << catalogue.error();
                given[p].push_back(named->front());
            }
        });
    for (std::thread& program : programs)
        program.join();
    std::set<std::string> all(given[0].begin(), given[0].end());
    all.insert(given[1].begin(), given[1].end());
    // 120 distinct names means neither thread was ever handed a name the other already had.
    EXPECT_EQ(all.size(), 2u * tracksEach);
}

TEST_F(CatalogueTest, AFirstVersionCatalogueIsBroughtUpInPlaceLosingNothing) {
    {
        // As the first version made it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        // The first version's schema and rows: a complete track with a page, an owed one with a
        // file, one failed twice, a complete file with no page, and one read category page.
        const char* made = R"sql(
CREATE TABLE tracks(
    id INTEGER PRIMARY KEY,
    page TEXT UNIQUE,
    address TEXT NOT NULL DEFAULT '',
    name BLOB NOT NULL DEFAULT x'',
    category TEXT NOT NULL DEFAULT '',
    album BLOB NOT NULL DEFAULT x'',
    file BLOB UNIQUE,
    size INTEGER NOT NULL DEFAULT 0,
    validator TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL CHECK(state IN ('owed', 'complete', 'failed')),
    cause TEXT NOT NULL DEFAULT '',
    failed_runs INTEGER NOT NULL DEFAULT 0,
    first_seen INTEGER NOT NULL DEFAULT 0,
    completed_at INTEGER NOT NULL DEFAULT 0);
CREATE INDEX tracks_by_category ON tracks(category);
CREATE TABLE pages(
    address TEXT PRIMARY KEY,
    title BLOB NOT NULL DEFAULT x'',
    read_at INTEGER NOT NULL,
    listed INTEGER NOT NULL,
    outcome TEXT NOT NULL);
INSERT INTO tracks(page, address, name, category, file, size, validator, state, first_seen, completed_at)
    VALUES('//site.test/play/1.html', 'http://site.test/play/1.html', x'c4e3bac3', 'http://site.test/sort/c1/1.html',
           CAST('A.mp4' AS BLOB), 10, '"v1"', 'complete', 5, 6);
INSERT INTO tracks(page, address, file, state, first_seen) VALUES('//site.test/play/2.html', '', CAST('B.mp4' AS BLOB),
    'owed', 7);
INSERT INTO tracks(page, address, state, cause, failed_runs) VALUES('//site.test/play/3.html', '', 'failed', 'HTTP 404', 2);
INSERT INTO tracks(file, size, state, completed_at) VALUES(CAST('Old.mp4' AS BLOB), 3, 'complete', 1);
INSERT INTO pages VALUES('http://site.test/sort/c1/1.html', x'', 4, 3, 'read');
PRAGMA user_version = 1;
)sql";
        ASSERT_EQ(sqlite3_exec(db, made, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    Catalogue catalogue;
    // Upgrading in place gives no notice and sets nothing aside, unlike a damaged file.
    ASSERT_TRUE(catalogue.open(folder.folderText())) << catalogue.error();
    EXPECT_EQ(catalogue.notice(), "");
    EXPECT_FALSE(fs::exists(folder.path() / (std::string(Catalogue::fileName) + ".bad")));

    const auto complete = catalogue.trackOfFile("A.mp4");
    ASSERT_TRUE(complete);
    // The stored page drops the scheme, yet track(page(1)) still finds it from the full address.
    EXPECT_EQ(complete->page, "//site.test/play/1.html");
    ASSERT_TRUE(catalogue.track(page(1)));
    ASSERT_TRUE(catalogue.track(page(3)));
    EXPECT_EQ(complete->name, "\xc4\xe3\xba\xc3");
    EXPECT_EQ(complete->category, category);
    EXPECT_EQ(complete->size, 10);
    EXPECT_EQ(complete->validator, "\"v1\"");
    EXPECT_EQ(complete->completedAt, 6);
    // The first version kept no listening results, so none comes back after the upgrade.
    EXPECT_FALSE(complete->listening);
    EXPECT_EQ(catalogue.trackOfFile("B.mp4")->state, CataloguedTrack::State::owed);
    EXPECT_EQ(catalogue.track(page(3))->failedRuns, 2);
    EXPECT_TRUE(catalogue.trackOfFile("Old.mp4")->page.empty());
    // Every complete track is still to be heard, and can be.
    std::vector<std::string> unheard;
    for (const CataloguedTrack& track : catalogue.completeUnheard())
        unheard.push_back(track.file);
    // Oldest completion first: Old.mp4 completed at 1, A.mp4 at 6.
    EXPECT_EQ(unheard, (std::vector<std::string>{"Old.mp4", "A.mp4"}));
    ASSERT_TRUE(catalogue.noteListening("A.mp4", heard(1))) << catalogue.error();
    catalogue.close();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    // Reads the version and the count of category pages straight from the file after close, to
    // check the upgrade was written and the pages row was kept.
    sqlite3_prepare_v2(db, "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM pages)", -1,
                       &version, nullptr);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), Catalogue::schemaVersion);
    EXPECT_EQ(sqlite3_column_int(version, 1), 1);
    sqlite3_finalize(version);
    sqlite3_close(db);
}

TEST_F(CatalogueTest, WhatWasHeardIsKeptWithTheFileForEveryProgram) {
    writeFile(folder.path() / "Old.mp4", "abc");
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    // A fixed clock, so a result noted without its own time reads 1234.
    catalogue.setClock([] { return 1234; });
    names(catalogue, {listing(1, "A"), listing(2, "B")});
    ASSERT_TRUE(catalogue.markComplete(page(1), "A.mp4", 10, ""));

    ASSERT_TRUE(catalogue.noteListening("A.mp4", heard(1))) << catalogue.error();
    TrackListening unreadable;
    unreadable.problem = "no audio stream";
    // A file taken in can be noted before any track claims it, and a problem counts as a result.
    ASSERT_TRUE(catalogue.noteListening("Old.mp4", unreadable)); // taken in, its track not known yet
    // Nothing is heard for a file no complete track holds.
    EXPECT_FALSE(catalogue.noteListening("B.mp4", heard(2)));
    EXPECT_FALSE(catalogue.noteListening("Nobody.mp4", heard(2)));
    EXPECT_FALSE(catalogue.listeningOf("B.mp4"));
    // A refused note does not count as a failure.
    EXPECT_EQ(catalogue.failures(), 0);

    // Another program on the same folder reads it, and its notes are seen here.
    Catalogue other;
    // A second instance on the same folder sees the results through the shared file.
    ASSERT_TRUE(other.open(folder.folderText()));
    ASSERT_TRUE(other.listeningOf("A.mp4"));
    EXPECT_TRUE(*other.listeningOf("A.mp4") == heard(1));
    EXPECT_TRUE(*other.trackOfFile("A.mp4")->listening == heard(1));
    const auto problem = other.listeningOf("Old.mp4");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->problem, "no audio stream");
    // The unreadable result left analysedAt unset, so the catalogue's clock supplied it.
    EXPECT_EQ(problem->analysedAt, 1234) << "heard now when no time is given";
    ASSERT_TRUE(other.markComplete(page(2), "B.mp4", 20, ""));
    ASSERT_TRUE(other.noteListening("B.mp4", heard(2)));
    // Noted by the other instance, B's result is read by the first one without reopening.
    EXPECT_TRUE(*catalogue.listeningOf("B.mp4") == heard(2));
}

TEST_F(CatalogueTest, OnlyCompleteTracksNotHeardYetAreStillToHearOldestFirst) {
    writeFile(folder.path() / "Old.mp4", "abc");
    // The clock is set before open, so Old.mp4 is taken in at 100 and each completion below gets
    // the next tick: C 101, A 102, B 103.
    int64_t clock = 100;
    Catalogue catalogue;
    catalogue.setClock([&clock] { return clock; });
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    names(catalogue,
          {listing(1, "A"), listing(2, "B"), listing(3, "C"), listing(4, "D"), listing(5, "E"), listing(6, "F")});
    for (const auto& [id, file] : std::vector<std::pair<int, std::string>>{{3, "C.mp4"}, {1, "A.mp4"}, {2, "B.mp4"}}) {
        ++clock;
        ASSERT_TRUE(catalogue.markComplete(page(id), file, 10, ""));
    }
    ASSERT_TRUE(catalogue.noteListening("B.mp4", heard(2)));
    TrackListening unreadable;
    unreadable.problem = "cannot decode";
    // A problem marks the file heard, so C is not offered again.
    ASSERT_TRUE(catalogue.noteListening("C.mp4", unreadable)); // heard too: tried once is enough
    ASSERT_TRUE(catalogue.markFailed(page(5), "HTTP 404"));
    // D (owed) and E (failed) have names and no media; F is owed too.
    std::vector<std::string> unheard;
    for (const CataloguedTrack& track : catalogue.completeUnheard()) {
        unheard.push_back(track.file);
        EXPECT_FALSE(track.listening);
    }
    // B and C are heard, D, E and F have no media, leaving Old.mp4 (100) before A.mp4 (102).
    EXPECT_EQ(unheard, (std::vector<std::string>{"Old.mp4", "A.mp4"}));
}

TEST_F(CatalogueTest, WhatWasHeardStaysOnlyWithTheSameAudio) {
    // One completion followed by a second, and whether the first listening result survives it.
    struct Case {
        const char* what;
        std::string file;
        int64_t size;
        std::string validator;
        bool kept;
    };
    // Complete in "A.mp4", 10 bytes, validator "v1", and heard; then complete again.
    const std::vector<Case> cases = {
        {"the same file and media", "A.mp4", 10, "\"v1\"", true},
        {"the same file, no validator this time", "A.mp4", 10, "", true},
        {"another validator", "A.mp4", 10, "\"v2\"", false},
        {"another size", "A.mp4", 11, "\"v1\"", false},
        {"another file", "A (2).mp4", 10, "\"v1\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder here;
        Catalogue catalogue;
        ASSERT_TRUE(catalogue.open(here.folderText()));
        // The first completion: A.mp4, 10 bytes, validator "v1", then heard.
        ASSERT_TRUE(catalogue.markComplete(page(1), "A.mp4", 10, "\"v1\""));
        ASSERT_TRUE(catalogue.noteListening("A.mp4", heard(1)));
        ASSERT_TRUE(catalogue.markComplete(page(1), c.file, c.size, c.validator));
        EXPECT_EQ(catalogue.track(page(1))->listening.has_value(), c.kept);
        // Once the track moves to another file, nothing heard stays under A.mp4.
        EXPECT_FALSE(catalogue.listeningOf("A.mp4") && c.file != "A.mp4");
    }

    // A file taken in passes what was heard of it to the track that finds it whole.
    writeFile(folder.path() / "Old.mp4", "abc");
    writeFile(folder.path() / "Other.mp4", "abc");
    Catalogue catalogue;
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    // Both files are heard before any track claims them.
    ASSERT_TRUE(catalogue.noteListening("Old.mp4", heard(1)));
    ASSERT_TRUE(catalogue.noteListening("Other.mp4", heard(2)));
    // The size matches the 3 bytes taken in, so what was heard goes with the track.
    ASSERT_TRUE(catalogue.markComplete(page(1), "Old.mp4", 3, "\"v1\""));
    EXPECT_TRUE(*catalogue.track(page(1))->listening == heard(1));
    // The size 4 differs from the 3 bytes taken in, so it counts as new media and nothing heard
    // carries over.
    ASSERT_TRUE(catalogue.markComplete(page(2), "Other.mp4", 4, "\"v1\"")); // downloaded anew
    EXPECT_FALSE(catalogue.track(page(2))->listening);
    // A track that loses its file loses what was heard of it.
    ASSERT_TRUE(catalogue.markComplete(page(3), "Old.mp4", 3, "\"v1\""));
    EXPECT_FALSE(catalogue.track(page(1))->listening);
    EXPECT_FALSE(catalogue.listeningOf("Old.mp4"));
}

TEST_F(CatalogueTest, ADuplicateIsAnotherFileOfTheSameAudioTheEarliestFirst) {
    int64_t clock = 100;
    Catalogue catalogue;
    // Each completion below gets the next tick, 101 to 105, which sets the earliest-first order.
    catalogue.setClock([&clock] { return clock; });
    ASSERT_TRUE(catalogue.open(folder.folderText()));
    // In order of completion: A and C the same audio, B other, D not heard, E unreadable.
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> tracks = {
        {"A.mp4", 1}, {"B.mp4", 2}, {"C.mp4", 1}, {"D.mp4", std::nullopt}, {"E.mp4", 0}};
    for (size_t i = 0; i < tracks.size(); ++i) {
        ++clock;
        const auto& [file, seed] = tracks[i];
        ASSERT_TRUE(catalogue.markComplete(page(static_cast<int>(i) + 1), file, 10, ""));
        TrackListening unreadable;
        unreadable.problem = "cannot decode";
        // A seed of 0 stands for an unreadable file, nullopt for one never heard.
        if (seed) {
            ASSERT_TRUE(catalogue.noteListening(file, *seed ? heard(*seed) : unreadable));
        }
    }
    // C.mp4 matches A.mp4, the earlier file of the same audio.
    EXPECT_EQ(catalogue.duplicateOf("C.mp4", fingerprint(1), sameBytes), "A.mp4");
    EXPECT_EQ(catalogue.duplicateOf("A.mp4", fingerprint(1), sameBytes), "C.mp4");
    // A file the catalogue does not know is compared against every heard file too.
    EXPECT_EQ(catalogue.duplicateOf("New.mp4", fingerprint(1), sameBytes), "A.mp4");
    EXPECT_FALSE(catalogue.duplicateOf("B.mp4", fingerprint(2), sameBytes));
    EXPECT_FALSE(catalogue.duplicateOf("New.mp4", fingerprint(3), sameBytes));
    // E.mp4's result is a problem with no fingerprint, so nothing is found.
    EXPECT_FALSE(catalogue.duplicateOf("E.mp4", "", sameBytes));
    // Whatever matches, the earliest other is found, and an unheard or unreadable one never is.
    std::vector<std::string> compared;
    const auto anything = [&compared](std::string_view, std::string_view theirs) {
        compared.emplace_back(theirs);
        return false;
    };
    // Only B's and C's fingerprints are offered, in completion order: A is the file asked about, D
    // was never heard, E is unreadable.
    EXPECT_FALSE(catalogue.duplicateOf("A.mp4", fingerprint(1), anything));
    EXPECT_EQ(compared, (std::vector<std::string>{fingerprint(2), fingerprint(1)}));
    // When every comparison matches, the earliest other heard file, B, is returned.
    EXPECT_EQ(catalogue.duplicateOf("A.mp4", fingerprint(1), [](std::string_view, std::string_view) { return true; }),
              "B.mp4");
    EXPECT_EQ(catalogue.failures(), 0);
}

} // namespace
} // namespace zd
