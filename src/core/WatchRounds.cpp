#include "core/WatchRounds.h"

#include "core/KeptSettings.h"
#include "core/watch/FolderWatch.h"
#include "download/DownloadRecord.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <QDir>

#include <algorithm>
#include <limits>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace zd {
namespace {

// How a target is named in its folder's readings: its address as given, or its pages.
std::string keyOf(const WatchTarget& target) {
    if (!target.address.empty())
        return trackIdentity(cp936ToUtf8(target.address));
    std::string key;
    for (const Text& address : target.addresses)
        key += (key.empty() ? "" : " ") + trackIdentity(cp936ToUtf8(address));
    return key;
}

std::filesystem::path folderOf(const WatchTarget& target, const std::filesystem::path& saveFolder) {
    return target.folder ? *target.folder : saveFolder;
}

// The site answered with errors, rather than with a page that is simply not
// there (a 404 past a range's end) or lists nothing.
bool siteFailed(const PageResult& page) {
    switch (page.cause()) {
    case PageResult::Cause::noResponse:
    case PageResult::Cause::cutShort:
        return true;
    case PageResult::Cause::httpStatus:
        return page.httpStatus >= 500 || page.httpStatus == 429;
    default:
        return false;
    }
}

std::string causeOf(const RoundReport& report) {
    if (!report.refusal.empty())
        return cp936ToUtf8(report.refusal);
    std::string cause;
    for (const PageResult& page : report.faultyPages)
        cause += (cause.empty() ? "" : "; ") + cp936ToUtf8(page.address) +
                 (page.httpStatus ? " HTTP " + std::to_string(page.httpStatus) : std::string(" unreadable"));
    return cause;
}

// A program that read a target is still there (and so watches it).
bool stillRunning(int64_t pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

// Per target, across rounds: how its site has been answering.
struct WatchRounds::TargetState {
    int siteFailures = 0; // turns in a row in which the site answered with errors
    std::optional<std::chrono::system_clock::time_point> notBefore;
};

// The target's turn under way: its folder's lock.
class WatchRounds::Turn {
public:
    FolderWatch watch;
    std::string key;
};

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

std::chrono::milliseconds WatchRounds::pagePauseOf(std::chrono::milliseconds period) {
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(1), period / 10);
}

std::optional<RoundReport> WatchRounds::lastReadingOf(const WatchTarget& target,
                                                      const std::filesystem::path& saveFolder) {
    const std::filesystem::path folder = folderOf(target, saveFolder);
    const std::optional<TargetReading> reading = FolderWatch::peek(folder, keyOf(target));
    if (!reading)
        return std::nullopt;
    RoundReport report;
    report.when = reading->when;
    report.address = target.address;
    report.folder = folder;
    report.fresh = reading->fresh;
    report.complete = reading->complete;
    report.failed = reading->failed;
    report.refusal = utf8ToCp936(reading->cause);
    return report;
}

WatchRounds::WatchRounds(BatchRun& run, std::vector<WatchTarget> targets, std::chrono::milliseconds period,
                         bool readAllPages, QObject* parent)
    : QObject(parent), run_(run), targets_(std::move(targets)), period_(period), readAllPages_(readAllPages) {
    nextRound_.setSingleShot(true);
    connect(&nextRound_, &QTimer::timeout, this, &WatchRounds::runRound);
    nextTargetDelay_.setSingleShot(true);
    connect(&nextTargetDelay_, &QTimer::timeout, this, &WatchRounds::nextTarget);
    connect(&run_, &BatchRun::pagesListed, this, [this](const std::vector<PageResult>& pages) {
        if (listing_)
            targetListed(pages);
    });
    connect(&run_, &BatchRun::runEnded, this, [this](const RunSummary& summary) {
        if (turn_ && !listing_)
            endTarget(summary);
    });
}

WatchRounds::WatchRounds(BatchRun& run, std::vector<Text> addresses, std::chrono::milliseconds period,
                         bool readAllPages, QObject* parent)
    : WatchRounds(run, std::vector<WatchTarget>{WatchTarget{Text(), std::move(addresses), {}, {}, {}}}, period,
                  readAllPages, parent) {}

WatchRounds::~WatchRounds() {
    run_.setSettingsOverlay({});
}

void WatchRounds::begin() {
    stopping_ = false;
    nextRoundAt_ = std::chrono::system_clock::now();
    nextRound_.start(0);
}

bool WatchRounds::stop() {
    if (stopping_)
        return !inRound_;
    stopping_ = true;
    nextRound_.stop();
    if (!inRound_) {
        emit stateChanged();
        emit ended();
        return true;
    }
    if (nextTargetDelay_.isActive()) {
        // Between two targets: the round ends here.
        nextTargetDelay_.stop();
        if (!turn_) {
            endRound();
            return false;
        }
    }
    if (listing_) {
        // The pages being read are given up; the turn ends with nothing listed.
        listing_ = false;
        run_.deleteAllRows();
        endTarget(RunSummary{});
        return false;
    }
    // The turn ends once its running downloads are over: runEnded follows.
    if (turn_ && !run_.stop())
        endTarget(run_.summary());
    return false;
}

bool WatchRounds::checkNow() {
    if (inRound_ || stopping_)
        return false;
    nextRound_.stop();
    eager_ = true;
    runRound();
    return true;
}

void WatchRounds::setTargets(std::vector<WatchTarget> targets) {
    if (inRound_) {
        nextTargets_ = std::move(targets);
        targetsChanged_ = true;
        return;
    }
    targets_ = std::move(targets);
}

void WatchRounds::setPeriod(std::chrono::milliseconds period) {
    const auto lastStart = nextRoundAt_ - std::chrono::duration_cast<std::chrono::system_clock::duration>(period_);
    period_ = period;
    if (nextRound_.isActive()) {
        // The wait already under way is measured from where it began.
        nextRoundAt_ = lastStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(period_);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextRoundAt_ - std::chrono::system_clock::now());
        nextRound_.start(std::max<std::chrono::milliseconds>(std::chrono::milliseconds(0), left));
        emit stateChanged();
    }
}

std::optional<std::chrono::system_clock::time_point> WatchRounds::nextRoundAt() const {
    if (inRound_ || stopping_ || !nextRound_.isActive())
        return std::nullopt;
    return nextRoundAt_;
}

Text WatchRounds::currentTarget() const {
    if (!inRound_ || targetIndex_ >= targets_.size())
        return Text();
    return targets_[targetIndex_].address;
}

WatchRounds::TargetState& WatchRounds::stateOf(const WatchTarget& target) {
    return states_[target.address.empty() ? Text(keyOf(target)) : target.address];
}

void WatchRounds::applyTarget(RunSettings& settings) const {
    if (targetIndex_ >= targets_.size())
        return;
    const WatchTarget& target = targets_[targetIndex_];
    if (target.folder) {
        std::string folder = target.folder->string();
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        settings.saveFolder = folder;
    }
    if (target.tags)
        settings.writeTags = *target.tags;
    if (target.playlist) {
        settings.playlistFile =
            target.playlist->is_relative() ? settings.saveFolder / *target.playlist : *target.playlist;
        settings.playlistAppends = true;
    }
}

void WatchRounds::runRound() {
    round_ = RoundReport{};
    round_.number = ++roundsDone_;
    round_.when = std::chrono::system_clock::now();
    inRound_ = true;
    targetIndex_ = 0;
    lastHost_.clear();
    emit stateChanged();
    nextTarget();
}

void WatchRounds::nextTarget() {
    if (stopping_ || targetIndex_ >= targets_.size()) {
        endRound();
        return;
    }
    // A run of the user's own (the window's 开始下载) goes on undisturbed: the turn waits for it.
    if (run_.runInProgress() || run_.extracting()) {
        nextTargetDelay_.start(std::chrono::seconds(1));
        return;
    }
    const WatchTarget& target = targets_[targetIndex_];
    current_ = RoundReport{};
    current_.number = round_.number;
    current_.when = std::chrono::system_clock::now();
    current_.address = target.address;
    run_.setSettingsOverlay([this](RunSettings& settings) { applyTarget(settings); });
    const RunSettings settings = run_.currentSettings();
    current_.folder = settings.saveFolder;
    emit stateChanged();

    TargetState& state = stateOf(target);
    if (!eager_ && state.notBefore && current_.when < *state.notBefore) {
        current_.backOffUntil = state.notBefore;
        passTarget(RoundReport::Passed::backingOff);
        return;
    }
    auto turn = std::make_unique<Turn>();
    turn->key = keyOf(target);
    std::string error;
    switch (turn->watch.hold(settings.saveFolder, error)) {
    case FolderWatch::Hold::busy:
        passTarget(RoundReport::Passed::busyElsewhere);
        return;
    case FolderWatch::Hold::failed:
        // A folder that cannot be watched (a disk unmounted, no permission)
        // costs this turn, in every round: the next one tries again.
        current_.refusal = utf8ToCp936("无法使用保存目录：" + error);
        endTarget(RunSummary{});
        return;
    case FolderWatch::Hold::held:
        break;
    }
    // Another program that still watches read it less than a period ago: its tracks are there.
    if (const std::optional<TargetReading> last = turn->watch.lastReading(turn->key);
        !eager_ && last && last->pid != static_cast<int64_t>(::getpid()) && stillRunning(last->pid) &&
        current_.when - last->when <
            std::chrono::duration_cast<std::chrono::system_clock::duration>(period_ * 9 / 10)) {
        current_.lastRead = last->when;
        passTarget(RoundReport::Passed::readRecently);
        return;
    }
    turn_ = std::move(turn);
    // The pages of one host, one after another with a pause, also from target to target.
    const Text host = target.addresses.empty() ? Text() : siteRootOf(target.addresses.front());
    const bool sameHost = !host.empty() && host == lastHost_;
    lastHost_ = host;
    if (sameHost) {
        listing_ = true; // stop() finds the turn between its lock and its listing
        QTimer::singleShot(pagePauseOf(period_), this, [this, number = round_.number] {
            if (inRound_ && listing_ && round_.number == number && turn_)
                listTarget();
        });
        return;
    }
    listTarget();
}

void WatchRounds::listTarget() {
    const WatchTarget& target = targets_[targetIndex_];
    listing_ = true;
    // The first round is the batch; later ones list only what the record does not name.
    ListingOfKnown listing;
    listing.readAllPages = readAllPages_;
    listing.leaveOutRecorded = round_.number > 1;
    listing.pagePause = pagePauseOf(period_);
    const StartResult started = run_.extractPagesInBackground(target.addresses, listing);
    if (started.isRefused()) {
        listing_ = false;
        refuse(started);
    }
}

void WatchRounds::targetListed(const std::vector<PageResult>& pages) {
    listing_ = false;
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
        endTarget(RunSummary{});
        return;
    }
    // Over at once (every row known), runEnded has ended the turn already.
    const StartResult started = run_.start();
    if (started.isRefused())
        refuse(started);
}

void WatchRounds::refuse(const StartResult& refusal) {
    if (round_.number == 1) {
        inRound_ = false;
        listing_ = false;
        turn_.reset();
        run_.setSettingsOverlay({});
        emit refused(refusal);
        emit stateChanged();
        return;
    }
    // A record that fails for a while (a disk unmounted) costs a turn, not the watch.
    current_.refusal = refusal.words;
    run_.deleteAllRows();
    endTarget(RunSummary{});
}

void WatchRounds::passTarget(RoundReport::Passed passed) {
    current_.passed = passed;
    turn_.reset();
    if (!current_.address.empty())
        emit targetEnded(current_);
    ++targetIndex_;
    // Nothing was asked of the site: the next target needs no pause.
    QTimer::singleShot(0, this, &WatchRounds::nextTarget);
}

void WatchRounds::endTarget(const RunSummary& summary) {
    current_.complete = summary.complete - summary.skipped;
    current_.failed = static_cast<int>(summary.unfinished.size());
    current_.newTracks = summary.newTracks;
    const WatchTarget& target = targets_[targetIndex_];
    TargetState& state = stateOf(target);
    if (std::any_of(current_.faultyPages.begin(), current_.faultyPages.end(), siteFailed)) {
        // Read again a period later, then after twice that, and so on, up to an hour.
        const auto longest = std::max<std::chrono::milliseconds>(period_, longestBackOff);
        const auto wait =
            std::min<std::chrono::milliseconds>(longest, period_ * (1LL << std::min(state.siteFailures, 20)));
        ++state.siteFailures;
        state.notBefore = current_.when + std::chrono::duration_cast<std::chrono::system_clock::duration>(wait);
        if (wait > period_)
            current_.backOffUntil = state.notBefore;
    } else if (current_.refusal.empty()) {
        state = TargetState{};
    }
    // A turn given up before its pages were read leaves the last reading as it was.
    const bool read = current_.pages > 0 || !current_.faultyPages.empty();
    if (turn_ && read) {
        TargetReading reading;
        reading.when = current_.when;
        reading.fresh = current_.fresh;
        reading.complete = current_.complete;
        reading.failed = current_.failed;
        reading.cause = causeOf(current_);
        reading.pid = static_cast<int64_t>(::getpid());
        turn_->watch.keep(turn_->key, reading);
    }
    turn_.reset();
    // The round's sums.
    round_.pages += current_.pages;
    round_.fresh += current_.fresh;
    round_.complete += current_.complete;
    round_.failed += current_.failed;
    round_.faultyPages.insert(round_.faultyPages.end(), current_.faultyPages.begin(), current_.faultyPages.end());
    round_.newTracks.insert(round_.newTracks.end(), current_.newTracks.begin(), current_.newTracks.end());
    if (round_.refusal.empty())
        round_.refusal = current_.refusal;
    if (current_.backOffUntil && (!round_.backOffUntil || *current_.backOffUntil < *round_.backOffUntil))
        round_.backOffUntil = current_.backOffUntil;
    if (!current_.address.empty())
        emit targetEnded(current_);
    ++targetIndex_;
    // Taken up on a later turn of the event loop: the run that ended is still on the stack.
    QTimer::singleShot(0, this, &WatchRounds::nextTarget);
}

void WatchRounds::endRound() {
    inRound_ = false;
    eager_ = false;
    run_.setSettingsOverlay({});
    if (targetsChanged_) {
        targets_ = std::move(nextTargets_);
        targetsChanged_ = false;
    }
    emit roundEnded(round_);
    if (stopping_) {
        emit stateChanged();
        emit ended();
        return;
    }
    nextRoundAt_ =
        std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(period_);
    nextRound_.start(period_);
    emit stateChanged();
}

} // namespace zd
