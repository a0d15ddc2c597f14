// The run's speed limit end to end: media served by the fake site at loopback
// speed, downloaded by a real run in the fast mode, judged by the bytes its
// own progress reports show over time. The limit is an upper bound only: a
// busy machine makes a run slower, never faster.

#include "core/BatchRun.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include "support/BatchRunProbe.h"
#include "support/FakeSite.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zd {
namespace {

using test::waitFor;
using Clock = std::chrono::steady_clock;

class RateLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        run.settings().saveFolder = saveFolder.folderText();
        run.settings().fastMode = true;
        // The interval only bounds the wait for a link in the fast mode.
        run.settings().intervalSeconds = 600;
        QObject::connect(&run, &BatchRun::runEnded, [this] { ended = true; });
        QObject::connect(&run, &BatchRun::progressed, [this](qint64 rowId, const ProgressView& view) {
            received[rowId] = view.received;
            int64_t sum = 0;
            for (const auto& [row, bytes] : received)
                sum += bytes;
            samples.push_back({Clock::now(), sum});
        });
        test::BatchRunProbe::warmUp(run);
    }

    // Tracks named 1 to count, each of size bytes, served at full speed; the
    // moment the site first answers for media is kept.
    void addTracks(int count, size_t size) {
        std::vector<test::Track> listed;
        for (int i = 1; i <= count; ++i) {
            const std::string path = "/media/" + std::to_string(i) + ".mp4";
            media.push_back(test::mediaBytes(size, static_cast<unsigned>(i)));
            auto content = std::make_shared<const std::string>(media.back());
            site.addHandler("GET", path, [this, content](const httplib::Request&, httplib::Response& response) {
                {
                    std::lock_guard lock(servedMutex);
                    if (!firstServed)
                        firstServed = Clock::now();
                }
                response.set_content_provider(
                    content->size(), "video/mp4", [content](size_t offset, size_t length, httplib::DataSink& sink) {
                        return sink.write(content->data() + offset, std::min<size_t>(length, 64 * 1024));
                    });
            });
            test::addTrackPage(site, std::to_string(i), site.address(path), 100);
            listed.push_back({std::to_string(i), numberToText(i)});
        }
        site.addCategoryPage("/sort/c1/1.html", listed);
        run.extract(site.address("/sort/c1/1.html"));
    }

    std::string cell(int row, int column) const { return cp936ToUtf8(run.tracks().cellText(row, column)); }
    int64_t total() const { return samples.empty() ? 0 : samples.back().bytes; }
    bool anyFailed() const {
        for (int row = 0; row < run.tracks().rowCount(); ++row)
            if (run.tracks().state(row) == RowState::failed)
                return true;
        return false;
    }
    void expectFilesComplete() {
        for (size_t i = 0; i < media.size(); ++i) {
            EXPECT_EQ(run.tracks().state(static_cast<int>(i)), RowState::complete) << i + 1;
            // Compared whole, not printed: a megabyte of media says nothing in a failure.
            EXPECT_TRUE(test::readWholeFile(saveFolder.path() / (std::to_string(i + 1) + ".mp4")) == media[i])
                << "track " << i + 1 << " differs";
        }
    }

    struct Sample {
        Clock::time_point at;
        int64_t bytes; // all rows together
    };

    test::FakeSite site;
    test::TempFolder saveFolder;
    BatchRun run;
    std::vector<std::string> media;
    std::mutex servedMutex;
    std::optional<Clock::time_point> firstServed;
    std::map<qint64, int64_t> received;
    std::vector<Sample> samples;
    bool ended = false;
};

TEST_F(RateLimitTest, TheLimitBoundsAllDownloadsTogether) {
    struct Case {
        const char* limit;
        int64_t bytesPerSecond;
        int parallel;
        int tracks;
        size_t size;
    };
    // About two and a half seconds each at the limit; at loopback speed far less.
    const Case cases[] = {
        {"512K", 512 * 1024, 1, 2, 640 * 1024},
        {"512k", 512 * 1024, 3, 3, 448 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.limit) + " with " + std::to_string(c.parallel) + " at once");
        run.deleteAllRows();
        media.clear();
        received.clear();
        samples.clear();
        {
            std::lock_guard lock(servedMutex);
            firstServed.reset();
        }
        ended = false;
        // The catalogue's thread may still be writing the last case's outcomes into the folder.
        run.settleLibrary();
        std::filesystem::remove_all(saveFolder.path());
        addTracks(c.tracks, c.size);
        run.settings().parallel = c.parallel;
        run.settings().rateLimit = parseRateLimit(c.limit);
        run.start();
        ASSERT_TRUE(waitFor([&] { return ended; }, 120000));
        expectFilesComplete();

        ASSERT_FALSE(samples.empty());
        std::optional<Clock::time_point> served;
        {
            std::lock_guard lock(servedMutex);
            served = firstServed;
        }
        ASSERT_TRUE(served);
        const Clock::time_point first = *served; // no byte arrives before the site sends it
        // The limit's rate since the first byte, plus the bucket's tenth of a second and as much again.
        const double allowance = static_cast<double>(c.bytesPerSecond) / 5;
        for (const Sample& sample : samples) {
            const double seconds = std::chrono::duration<double>(sample.at - first).count();
            ASSERT_LE(static_cast<double>(sample.bytes), c.bytesPerSecond * seconds + allowance)
                << sample.bytes << " bytes after " << seconds << " s";
        }
        EXPECT_EQ(total(), static_cast<int64_t>(c.tracks * c.size));
    }
}

TEST_F(RateLimitTest, ATinyLimitSlowsDownloadsWithoutFailingThemAndLiftingItLetsThemFinish) {
    addTracks(2, 1024 * 1024);
    run.settings().parallel = 2;
    run.settings().rateLimit = 64 * 1024;
    // Every stall rule is far shorter than the waits on a limit of 1 byte/s.
    run.settings().watchdogSeconds = 1;
    test::BatchRunProbe::threads(run).setStallTimeoutSeconds(1);
    run.start();
    run.setWatchdog(true);
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }, 60000)) << "two downloads at once";

    run.settings().rateLimit = 1;
    EXPECT_FALSE(waitFor([&] { return anyFailed(); }, 1500));
    const int64_t before = total();
    const Clock::time_point from = Clock::now();
    EXPECT_FALSE(waitFor([&] { return anyFailed(); }, 2500));
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    // A report late from the time of the faster limit is allowed for, generously.
    EXPECT_LE(total() - before, static_cast<int64_t>(seconds) + 24 * 1024)
        << "the lowered limit holds for running downloads";
    EXPECT_LT(total(), int64_t{2} * 1024 * 1024);

    run.settings().rateLimit = 0;
    ASSERT_TRUE(waitFor([&] { return ended; }, 20000)) << "lifting the limit lets them finish";
    expectFilesComplete();
}

} // namespace
} // namespace zd
