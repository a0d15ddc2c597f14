#include "core/WatchRounds.h"

#include "core/KeptSettings.h"

#include <QDir>

#include <algorithm>
#include <limits>

namespace zd {

void WatchRounds::prepareSettings(RunSettings& settings, const QString& dataFolder) {
    if (settings.downloadRecord.empty()) {
        QDir().mkpath(dataFolder);
        settings.downloadRecord = keptRecordPath(dataFolder);
    }
    settings.playlistAppends = true;
}

std::chrono::milliseconds WatchRounds::periodOf(int32_t minutes, const QString& testPeriodMs) {
    bool shortened = false;
    const qint64 testPeriod = testPeriodMs.toLongLong(&shortened);
    if (!shortened || testPeriod < 0)
        return std::chrono::minutes(minutes);
    // Even a test's period leaves the site a pause: 0 would ask for the pages in a tight loop.
    constexpr qint64 shortestTestPeriodMs = 100;
    return std::chrono::milliseconds(
        std::clamp<qint64>(testPeriod, shortestTestPeriodMs, std::numeric_limits<int>::max()));
}

std::chrono::milliseconds WatchRounds::periodOf(int32_t minutes) {
    return periodOf(minutes, qEnvironmentVariable("ZD_WATCH_PERIOD_MS"));
}

WatchRounds::WatchRounds(BatchRun& run, std::vector<Text> addresses, std::chrono::milliseconds period,
                         bool readAllPages, QObject* parent)
    : QObject(parent), run_(run), addresses_(std::move(addresses)), period_(period), readAllPages_(readAllPages) {
    nextRound_.setSingleShot(true);
    connect(&nextRound_, &QTimer::timeout, this, &WatchRounds::runRound);
    connect(&run_, &BatchRun::runEnded, this, [this](const RunSummary& summary) {
        if (inRound_)
            endRound(summary);
    });
}

void WatchRounds::begin() {
    nextRound_.start(0);
}

bool WatchRounds::stop() {
    if (stopping_)
        return !inRound_;
    stopping_ = true;
    nextRound_.stop();
    if (!inRound_) {
        emit ended();
        return true;
    }
    // The round ends once its running downloads are over: runEnded follows.
    if (!run_.stop())
        endRound(run_.summary());
    return false;
}

void WatchRounds::runRound() {
    const int number = current_.number + 1;
    current_ = RoundReport{};
    current_.number = number;
    current_.when = std::chrono::system_clock::now();
    inRound_ = true;
    // The first round is the batch; later ones list only what the record does not name.
    const ExtractResult extracted = run_.extractPages(addresses_, {readAllPages_, current_.number > 1});
    if (extracted.start.isRefused()) {
        refuse(extracted.start);
        return;
    }
    const std::vector<PageResult>& pages = extracted.pages;
    for (const PageResult& page : pages) {
        if (page.outcome() != PageResult::Outcome::read) {
            current_.faultyPages.push_back(page);
            continue;
        }
        ++current_.pages;
        current_.fresh += page.fresh;
    }
    if (current_.pages > 0 || run_.tracks().rowCount() > 0)
        emit listed(pages);
    if (run_.tracks().rowCount() == 0) {
        endRound(RunSummary{});
        return;
    }
    // Over at once (every row known), runEnded has ended the round already.
    const StartResult started = run_.start();
    if (started.isRefused())
        refuse(started);
}

void WatchRounds::refuse(const StartResult& refusal) {
    if (current_.number == 1) {
        inRound_ = false;
        emit refused(refusal);
        return;
    }
    // A record or a folder that fails for a while (a disk unmounted) costs a round, not the watch.
    current_.refusal = refusal.words;
    run_.deleteAllRows();
    endRound(RunSummary{});
}

void WatchRounds::endRound(const RunSummary& summary) {
    inRound_ = false;
    current_.complete = summary.complete - summary.skipped;
    current_.failed = static_cast<int>(summary.unfinished.size());
    current_.newTracks = summary.newTracks;
    emit roundEnded(current_);
    current_.newTracks.clear();
    current_.faultyPages.clear();
    current_.refusal.clear();
    if (stopping_) {
        emit ended();
        return;
    }
    nextRound_.start(period_);
}

} // namespace zd
