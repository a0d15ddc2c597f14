// Stopping at what is known: over a range of category pages, a run that keeps
// a record reads the pages in order and no page after the first one that adds
// no new track; asked to, it reads them all. Which rows are listed and which
// count as new follows what is known of each track.

#include "core/TrackTable.h"
#include "core/listing/CategoryExtractor.h"
#include "text/Codec.h"

#include "support/FakeSite.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zd {
namespace {

// Page p of five lists tracks p1…p3; tracks of the pages named new are new,
// the others are in the record. Page 4 also repeats page 1's tracks.
class StopAtKnownTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int page = 1; page <= 5; ++page) {
            std::vector<test::Track> listed;
            for (int i = 1; i <= 3; ++i)
                listed.push_back(track(page, i));
            if (page == 4)
                for (int i = 1; i <= 3; ++i)
                    listed.push_back(track(1, i));
            site.addCategoryPage(path(page), listed);
        }
    }
    static test::Track track(int page, int i) {
        return {std::to_string(page) + "-" + std::to_string(i), "t" + std::to_string(page) + std::to_string(i)};
    }
    static std::string path(int page) { return "/sort/c1/" + std::to_string(page) + ".html"; }

    // The pages requested, in order, and the rows listed.
    struct Reading {
        std::vector<int> pagesRequested;
        std::vector<PageResult> results;
        std::vector<std::string> rows; // track names
    };
    Reading read(const KnownTracks& knownTracks) {
        site.clearRequests();
        std::vector<Text> addresses;
        for (int page = 1; page <= 5; ++page)
            addresses.push_back(site.address(path(page)));
        TrackTable table;
        CategoryExtractor extractor(table);
        Reading reading;
        reading.results = extractor.extract(addresses, ExtractionMarkers{}, std::nullopt, Text(), knownTracks);
        for (const test::RecordedRequest& request : site.requests())
            for (int page = 1; page <= 5; ++page)
                if (request.target == path(page))
                    reading.pagesRequested.push_back(page);
        for (int row = 0; row < table.rowCount(); ++row)
            reading.rows.push_back(table.record(row)->name);
        return reading;
    }
    // Tracks of newPages are new, those of filePages have a file, the rest are in the record.
    static KnownTracks knownUnless(std::set<int> newPages, std::set<int> filePages = {}) {
        KnownTracks knownTracks;
        knownTracks.known = [newPages, filePages](const TrackRow& row) {
            const int page = std::stoi(row.link.substr(row.link.rfind('/') + 1));
            return newPages.count(page)    ? TrackKnown::no
                   : filePages.count(page) ? TrackKnown::byFile
                                           : TrackKnown::byRecord;
        };
        return knownTracks;
    }

    test::FakeSite site;
};

TEST_F(StopAtKnownTest, TheRangeIsReadUpToThePageThatAddsNoNewTrack) {
    const auto readAll = [](KnownTracks knownTracks) {
        knownTracks.readAllPages = true;
        return knownTracks;
    };
    const struct {
        const char* what;
        KnownTracks knownTracks;
        std::vector<int> pagesRequested;
        std::vector<int> fresh; // per page read
    } cases[] = {
        {"only page 1 new", knownUnless({1}), {1, 2}, {3, 0}},
        {"--all-pages", readAll(knownUnless({1})), {1, 2, 3, 4, 5}, {3, 0, 0, 0, 0}},
        {"no record: all new", KnownTracks{}, {1, 2, 3, 4, 5}, {3, 3, 3, 3, 3}},
        {"pages 1-2 new", knownUnless({1, 2}), {1, 2, 3}, {3, 3, 0}},
        // Page 4's own tracks are known and page 1's, new, were listed before: page 4 adds nothing.
        {"page 4 repeats page 1", knownUnless({1, 2, 3, 5}), {1, 2, 3, 4}, {3, 3, 3, 0}},
        // A file of the track's name counts as known for where to stop.
        {"files on page 2", knownUnless({1}, {2}), {1, 2}, {3, 0}},
        {"nothing new", knownUnless({}), {1}, {0}},
    };
    for (const auto& c : cases) {
        const Reading reading = read(c.knownTracks);
        EXPECT_EQ(reading.pagesRequested, c.pagesRequested) << c.what;
        std::vector<int> fresh;
        for (const PageResult& result : reading.results)
            fresh.push_back(result.fresh);
        EXPECT_EQ(fresh, c.fresh) << c.what;
    }
}

TEST_F(StopAtKnownTest, APageThatCannotBeReadDoesNotEndTheReading) {
    site.addRaw(path(2), "down", "text/html", 503);
    const Reading reading = read(knownUnless({1}));
    EXPECT_EQ(reading.pagesRequested, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(reading.results.size(), 3u);
    EXPECT_EQ(reading.results[1].outcome(), PageResult::Outcome::unreadable);
}

TEST_F(StopAtKnownTest, OnlyTracksTheRecordNamesAreLeftOutOfTheList) {
    // Page 1 new, page 2 only as files (the run's own check settles those), page 3 in the record.
    KnownTracks knownTracks = knownUnless({1}, {2});
    knownTracks.readAllPages = true;
    knownTracks.leaveOutRecorded = true;
    const Reading reading = read(knownTracks);
    EXPECT_EQ(reading.rows, (std::vector<std::string>{"t11", "t12", "t13", "t21", "t22", "t23"}));
    EXPECT_EQ(reading.results.at(0).rows, 3);
    EXPECT_EQ(reading.results.at(1).fresh, 0);
    EXPECT_EQ(reading.results.at(2).rows, 0);
    // Listed, not left out, without a record.
    knownTracks.leaveOutRecorded = false;
    EXPECT_EQ(read(knownTracks).rows.size(), 15u);
}

} // namespace
} // namespace zd
