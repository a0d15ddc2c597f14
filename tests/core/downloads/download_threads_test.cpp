// Download threads without the browser, so that they also run under the
// thread sanitizer: reports and outcomes reach the UI thread in order, by row,
// and cancelling ends every thread without leaving partial files.

#include "core/downloads/DownloadThreads.h"

#include "support/FakeSite.h"
#include "support/MediaJob.h"
#include "support/QtEnvironment.h"
#include "support/TempFolder.h"
#include "support/TrackPages.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace zd {
namespace {

using test::waitFor;

struct Events {
    std::map<qint64, int> reports;
    std::map<qint64, bool> outcomes;
    bool reportAfterOutcome = false;
};

void record(DownloadThreads& threads, Events& events) {
    QObject::connect(&threads, &DownloadThreads::progressed, [&events](qint64 row, const ProgressView&) {
        events.reportAfterOutcome |= events.outcomes.count(row) > 0;
        ++events.reports[row];
    });
    QObject::connect(&threads, &DownloadThreads::finished,
                     [&events](qint64 row, const DownloadOutcome& outcome) { events.outcomes[row] = outcome.ok; });
}

DownloadJob job(const std::string& media, const test::TempFolder& folder, const std::string& name) {
    return test::mediaJob(media, "http://site.example/", name, folder.folderText());
}

TEST(DownloadThreads, ReportsThenOneOutcomePerRow) {
    test::FakeSite site;
    test::TempFolder folder;
    for (int i = 1; i <= 4; ++i)
        test::addMedia(site, "/m" + std::to_string(i) + ".mp4", test::mediaBytes(100000 * i, i));
    site.addRaw("/missing.mp4", "<html>404</html>", "text/html", 404);

    DownloadThreads threads;
    threads.setRetryWaitUnit(std::chrono::milliseconds(10));
    Events events;
    record(threads, events);
    for (int i = 1; i <= 4; ++i)
        threads.start(i, job(site.address("/m" + std::to_string(i) + ".mp4"), folder, "t" + std::to_string(i)));
    threads.start(5, job(site.address("/missing.mp4"), folder, "t5"));
    threads.start(6, job("http://127.0.0.1:9/refused.mp4", folder, "t6"));

    ASSERT_TRUE(waitFor([&] { return events.outcomes.size() == 6; }, 60000));
    EXPECT_TRUE(waitFor([&] { return threads.runningCount() == 0; }));
    EXPECT_FALSE(events.reportAfterOutcome);
    for (qint64 row = 1; row <= 4; ++row) {
        EXPECT_TRUE(events.outcomes[row]) << row;
        EXPECT_GE(events.reports[row], 1) << row;
        EXPECT_EQ(std::filesystem::file_size(folder.path() / ("t" + std::to_string(row) + ".mp4")), 100000u * row);
    }
    EXPECT_FALSE(events.outcomes[5]);
    EXPECT_FALSE(events.outcomes[6]);
    EXPECT_EQ(events.reports.count(5), 0u);
}

TEST(DownloadThreads, CancellingEndsTheThreadsAndKeepsOnlyPartialFiles) {
    test::FakeSite site;
    test::TempFolder folder;
    test::addMedia(site, "/slow.mp4", test::mediaBytes(2000000, 1), 100000);

    Events events;
    {
        DownloadThreads threads;
        record(threads, events);
        threads.start(1, job(site.address("/slow.mp4"), folder, "one"));
        threads.start(2, job(site.address("/slow.mp4"), folder, "two"));
        ASSERT_TRUE(waitFor([&] { return events.reports.count(1) && events.reports.count(2); }, 60000));

        threads.cancel(1);
        ASSERT_TRUE(waitFor([&] { return events.outcomes.count(1) > 0; }, 60000));
        EXPECT_FALSE(events.outcomes[1]);
        EXPECT_TRUE(threads.bytesReceived(2).has_value());
        EXPECT_FALSE(threads.bytesReceived(1).has_value());
    } // the rest is cancelled and joined here
    // What arrived stays as ".part" for a later run to continue; nothing looks complete.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().extension(), ".part") << entry.path();
}

TEST(DownloadThreads, APauseBetweenAttemptsIsToldApartFromAStall) {
    // The first answer asks for a retry; the watchdog must not take the pause for a stall.
    test::FakeSite site;
    test::TempFolder folder;
    auto answers = std::make_shared<std::atomic<int>>(0);
    const std::string body = test::mediaBytes(50000, 9);
    site.addHandler("GET", "/busy\\.mp4", [answers, body](const httplib::Request&, httplib::Response& response) {
        if (++*answers == 1) {
            response.status = 503;
            response.set_header("Retry-After", "1");
            return;
        }
        response.set_content(body, "video/mp4");
    });
    DownloadThreads threads;
    threads.setRetryWaitUnit(std::chrono::milliseconds(3000)); // a pause long enough to be seen
    Events events;
    record(threads, events);
    ASSERT_TRUE(threads.start(1, job(site.address("/busy.mp4"), folder, "busy")));
    EXPECT_TRUE(waitFor([&] { return threads.isPausing(1); }, 30000));
    ASSERT_TRUE(waitFor([&] { return events.outcomes.count(1) > 0; }, 60000));
    EXPECT_TRUE(events.outcomes[1]);
    EXPECT_FALSE(threads.isPausing(1));
}

TEST(DownloadThreads, OneFileNeverHasTwoWritersNorOneRowTwoDownloads) {
    test::FakeSite site;
    test::TempFolder folder;
    const std::string body = test::mediaBytes(400000, 3);
    test::addMedia(site, "/slow.mp4", body, 200000);

    DownloadThreads threads;
    Events events;
    record(threads, events);
    ASSERT_TRUE(threads.start(1, job(site.address("/slow.mp4"), folder, "same")));
    EXPECT_FALSE(threads.start(1, job(site.address("/slow.mp4"), folder, "other"))) << "the row has a download";
    // Another row, another spelling of the same folder, the same file.
    DownloadJob same = job(site.address("/slow.mp4"), folder, "x");
    same.folder += "./";
    same.fileName = "same.mp4";
    EXPECT_TRUE(threads.targetInUse(same));
    EXPECT_FALSE(threads.start(2, same));
    EXPECT_TRUE(threads.start(3, job(site.address("/slow.mp4"), folder, "another")));

    ASSERT_TRUE(waitFor([&] { return events.outcomes.size() == 2; }, 60000));
    EXPECT_TRUE(events.outcomes[1]);
    EXPECT_EQ(events.outcomes.count(2), 0u);
    EXPECT_EQ(test::readWholeFile(folder.path() / "same.mp4"), body);
    EXPECT_TRUE(waitFor([&] { return !threads.targetInUse(same); }));
    EXPECT_TRUE(threads.start(2, same)) << "free again once the first has ended";
    ASSERT_TRUE(waitFor([&] { return events.outcomes.size() == 3; }, 60000));
    EXPECT_EQ(test::readWholeFile(folder.path() / "same.mp4"), body);
}

} // namespace
} // namespace zd
