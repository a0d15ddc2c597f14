// A site that turns hostile: links that leave the web, pages that try to take
// the hidden browser elsewhere, and two tracks of one name. Whatever the site
// lists, the run opens and downloads only web addresses, and every file holds
// exactly the bytes of the track its row names.

#include "core/BatchRun.h"
#include "text/Codec.h"

#include "support/BatchRunProbe.h"
#include "support/FakeSite.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace zd {
namespace {

using test::waitFor;

class HostileSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        run.settings().saveFolder = saveFolder.folderText();
        QObject::connect(&run, &BatchRun::message, [this](const Text& text) { messages.push_back(cp936ToUtf8(text)); });
        QObject::connect(&run, &BatchRun::rowNoted,
                         [this](qint64 id, const RowNote& note) { notes[id].push_back(cp936ToUtf8(note.text)); });
        QObject::connect(&run, &BatchRun::rowFinished, [this](qint64 id, bool ok) { finished[id].push_back(ok); });
        QObject::connect(&run, &BatchRun::runEnded, [this] { ++ended; });
        test::BatchRunProbe::warmUp(run);
    }

    // A category page whose rows link to links[i] as written, named names[i].
    void listRows(const std::vector<std::pair<std::string, std::string>>& rows) {
        std::vector<test::Track> tracks;
        for (size_t i = 0; i < rows.size(); ++i)
            tracks.push_back({"slot" + std::to_string(i), utf8ToCp936(rows[i].second)});
        std::string page = test::FakeSite::categoryPageHtml(tracks);
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string slot = "/play/slot" + std::to_string(i) + ".html";
            page.replace(page.find(slot), slot.size(), rows[i].first);
        }
        site.addRaw("/sort/c1/1.html", page, "text/html; charset=gb2312");
        run.extract(site.address("/sort/c1/1.html"));
        ASSERT_EQ(run.tracks().rowCount(), static_cast<int>(rows.size()));
    }

    std::optional<RowState> state(int row) const { return run.tracks().state(row); }
    std::string fileOf(int row) const { return cp936ToUtf8(run.tracks().record(row)->fileName); }
    bool allFinished() const { return static_cast<int>(finished.size()) == run.tracks().rowCount(); }

    test::FakeSite site;
    test::TempFolder saveFolder;
    test::TempFolder elsewhere; // stands for the rest of the local disk
    BatchRun run;
    std::vector<std::string> messages;
    std::map<qint64, std::vector<std::string>> notes;
    std::map<qint64, std::vector<bool>> finished;
    int ended = 0;
};

TEST_F(HostileSiteTest, LinksThatLeaveTheWebNeverReachTheBrowserOrTheTransfer) {
    // A page planted on the local disk whose media element names a track of the site.
    const std::filesystem::path trap = elsewhere.path() / "trap.html";
    std::ofstream(trap) << test::trackPageHtml(site.address("/hit/trap.mp4"), 0);
    const std::string trapUrl = "file://" + trap.string();
    // A track page that sends the browser to the planted file, and one whose
    // media element names a local file.
    site.addRaw("/play/jump.html", "<html><body><script>location.href='" + trapUrl + "';</script></body></html>");
    test::addTrackPage(site, "local-media", "file:///etc/hostname", 0);
    const std::string good = test::mediaBytes(120000, 7);
    test::addMedia(site, "/media/good.mp4", good);
    test::addTrackPage(site, "good", site.address("/media/good.mp4"), 0);

    const std::vector<std::pair<std::string, std::string>> rows{
        {trapUrl, "file"},
        {"javascript:location='" + site.address("/hit/javascript") + "'", "javascript"},
        {"data:text/html,<img src=" + site.address("/hit/data") + ">", "data"},
        {"ftp://127.0.0.1/x.mp4", "ftp"},
        {"/play/jump.html", "jump"},
        {"/play/local-media.html", "local media"},
        {"/play/good.html", "good"},
    };
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "interval");
        run.settings().fastMode = fast;
        run.settings().intervalSeconds = 6;
        finished.clear();
        notes.clear();
        ended = 0;
        run.settleLibrary(); // the catalogue's thread writes in the folder no more
        std::filesystem::remove_all(saveFolder.path());
        listRows(rows);
        run.start();
        ASSERT_TRUE(waitFor([&] { return ended > 0 && finished.count(run.tracks().rowId(6)); }, 120000));

        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(state(row), RowState::failed) << row;
            const auto& rowNotes = notes[run.tracks().rowId(row)];
            ASSERT_FALSE(rowNotes.empty()) << row;
            EXPECT_EQ(rowNotes.back(), "链接不是网页地址") << row;
        }
        EXPECT_NE(state(4), RowState::complete) << "the planted page was never read";
        EXPECT_EQ(state(5), RowState::failed);
        ASSERT_FALSE(notes[run.tracks().rowId(5)].empty());
        EXPECT_EQ(notes[run.tracks().rowId(5)].back(), "媒体链接不是网页地址");
        EXPECT_EQ(state(6), RowState::complete) << "the batch goes on after them";
        EXPECT_EQ(test::readWholeFile(saveFolder.path() / "good.mp4"), good);
        for (const auto& request : site.requests())
            EXPECT_NE(request.target.rfind("/hit/", 0), 0u) << request.target << " was asked for by a hostile link";
        const std::vector<std::filesystem::path> saved = test::entriesBesideCatalogue(saveFolder.path());
        EXPECT_EQ(saved.size(), 1u) << "only the good track is saved";
        for (const auto& [id, outcomes] : finished)
            EXPECT_EQ(outcomes.size(), 1u) << "row " << id << " finished once";
    }
}

TEST_F(HostileSiteTest, TwoTracksOfOneNameAreSavedAsTwoFiles) {
    // Three tracks, two of them named alike; "a/b" and "a_b" clean to one name too.
    std::vector<std::string> media;
    std::vector<std::pair<std::string, std::string>> rows;
    const char* names[] = {"同名", "同名", "a/b", "a_b"};
    for (int i = 0; i < 4; ++i) {
        media.push_back(test::mediaBytes(300000 + i * 1000, 20 + i));
        const std::string id = "t" + std::to_string(i);
        test::addMedia(site, "/media/" + id + ".mp4", media.back(), 2000000);
        test::addTrackPage(site, id, site.address("/media/" + id + ".mp4"), 0);
        rows.emplace_back("/play/" + id + ".html", names[i]);
    }
    const std::vector<std::string> files{"同名.mp4", "同名 (2).mp4", "a_b.mp4", "a_b (2).mp4"};
    struct Case {
        const char* label;
        bool fast;
        int parallel;
    };
    for (const Case& c : {Case{"interval", false, 1}, Case{"fast, two at once", true, 2}}) {
        SCOPED_TRACE(c.label);
        run.settleLibrary(); // the catalogue's thread writes in the folder no more
        std::filesystem::remove_all(saveFolder.path());
        finished.clear();
        ended = 0;
        run.settings().fastMode = c.fast;
        run.settings().parallel = c.parallel;
        // Longer than the 2 s between looks at a page, so that every row shows its link in time.
        run.settings().intervalSeconds = 5;
        listRows(rows);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(fileOf(row), files[static_cast<size_t>(row)]) << row;
        run.start();
        ASSERT_TRUE(waitFor([&] { return ended > 0 && allFinished(); }, 120000));
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(state(row), RowState::complete) << row;
            EXPECT_EQ(test::readWholeFile(saveFolder.path() / files[static_cast<size_t>(row)]),
                      media[static_cast<size_t>(row)])
                << files[static_cast<size_t>(row)];
        }
    }
}

} // namespace
} // namespace zd
