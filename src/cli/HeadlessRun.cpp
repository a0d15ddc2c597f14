#include "cli/HeadlessRun.h"

#include "cli/HeadlessSettings.h"
#include "cli/JsonEvents.h"
#include "cli/SignalBridge.h"
#include "cli/TerminalEvents.h"
#include "core/KeptSettings.h"
#include "core/QtText.h"
#include "download/MediaLink.h"
#include "download/Playlist.h"
#include "notice/DesktopNotice.h"
#include "text/Codec.h"

#include <QDateTime>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace zd {

HeadlessRun::HeadlessRun(HeadlessOptions options, FileSettings file, QObject* parent)
    : QObject(parent), options_(std::move(options)), file_(std::move(file)), run_(std::make_unique<BatchRun>()) {
    if (options_.json)
        events_ = std::make_unique<JsonEvents>(run_->tracks());
    else
        events_ = std::make_unique<TerminalEvents>(run_->tracks(), options_);
}

void HeadlessRun::connectRun() {
    // A signal ends a category page fetch that hangs, so that it is acted on at once.
    run_->givePagesUpWhen(&SignalBridge::received());
    // --list says a page's fault once, as an error of its own (reportPages).
    if (!options_.listOnly)
        connect(run_.get(), &BatchRun::message, this, [this](const Text& text) { events_->message(text); });
    connect(run_.get(), &BatchRun::rowStarted, this, [this](qint64 rowId, const Text& name) {
        const int row = run_->tracks().rowOfId(rowId);
        if (run_->tracks().record(row))
            events_->rowStarted(row, name);
    });
    connect(run_.get(), &BatchRun::progressed, this, &HeadlessRun::onProgress);
    connect(run_.get(), &BatchRun::rowNoted, this,
            [this](qint64 rowId, const RowNote& note) { events_->rowNoted(run_->tracks().rowOfId(rowId), note); });
    connect(run_.get(), &BatchRun::rowFinished, this, [this](qint64 rowId, bool ok) {
        lastProgress_.erase(rowId);
        const bool skipped = run_->rowSkipped(rowId);
        const int row = run_->tracks().rowOfId(rowId);
        if (row >= 0)
            events_->rowFinished(rowId, row, ok, skipped, ok ? savedFile(row) : std::string());
    });
    connect(run_.get(), &BatchRun::linkResolved, this, [this](qint64 rowId, const MediaLinkRead& read) {
        events_->linkResolved(run_->tracks().rowOfId(rowId), read);
    });
    connect(run_.get(), &BatchRun::rowHeard, this, &HeadlessRun::onRowHeard);
    connect(run_.get(), &BatchRun::aria2DaemonChecked, this, &HeadlessRun::onAria2DaemonChecked);
    connect(run_.get(), &BatchRun::rowHandedOff, this, [this](qint64 rowId, const Text& gid) {
        const int row = run_->tracks().rowOfId(rowId);
        if (row >= 0)
            events_->rowHandedOff(rowId, row, savedFile(row), gid);
    });
    // The core says when the batch is over: the last row taken and the last
    // download ended. A watch goes on after it.
    if (!options_.watch)
        connect(run_.get(), &BatchRun::runEnded, this, &HeadlessRun::finish);
}

HeadlessRun::~HeadlessRun() = default;

std::optional<int> HeadlessRun::begin() {
    connectRun();
    if (options_.listOnly)
        return listTracks();
    if (options_.action == HeadlessOptions::Action::analyzeFolder)
        return analyzeFolder();
    if (auto status = prepareOutput())
        return status;
    if (options_.watch)
        return beginWatch();
    if (!options_.aria2Rpc.empty()) {
        // The daemon is asked first: a link read for nobody would only expire.
        run_->checkAria2Daemon(options_.aria2Rpc, options_.aria2Secret);
        return std::nullopt;
    }
    if (auto status = readPages())
        return status;
    if (options_.exportLinks) {
        // Refused or not, it ends with runEnded, which writes the links read.
        run_->resolveLinks();
        return std::nullopt;
    }
    if (run_->settings().watchdog)
        run_->setWatchdog(true);
    const StartResult started = run_->start();
    // A run over at once (every track in the record) has its status; one
    // refused (a record that cannot be read) says why.
    if (started.kind == StartResult::Kind::nothingToDo)
        return exitStatus_;
    if (started.isRefused()) {
        events_->error(cp936ToUtf8(started.words));
        return exitUsage;
    }
    return std::nullopt;
}

void HeadlessRun::onAria2DaemonChecked(bool ok, const std::string& cause) {
    if (finishedOnce_)
        return;
    std::optional<int> status;
    if (!ok) {
        events_->error(cause);
        status = exitUsage;
    } else {
        status = readPages();
    }
    if (!status) {
        const StartResult started = run_->handOffLinks();
        // Over at once (every track in the record, or refused for its
        // settings: runEnded has finished), or refused (a record that cannot be read).
        if (finishedOnce_)
            return;
        if (started.isRefused()) {
            events_->error(cp936ToUtf8(started.words));
            status = exitUsage;
        }
    }
    if (status) {
        finishedOnce_ = true;
        emit finished(*status);
    }
}

namespace {

// Named in full, so that the events and an aria2 file mean the same folder wherever they are read; ending in "/".
std::string fullFolderName(const std::string& folder) {
    std::string full = folder;
    std::error_code absoluteError;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, absoluteError);
    if (!absoluteError)
        full = absolute.lexically_normal().string();
    if (full.back() != '/')
        full += '/';
    return full;
}

} // namespace

std::optional<int> HeadlessRun::prepareOutput() {
    folder_ = fullFolderName(saveFolderOf(options_, file_));
    if (!options_.aria2Rpc.empty()) {
        // Only the daemon writes there, and makes it.
    } else if (options_.exportLinks) {
        // Only aria2 will write there, later: the folder is named, not made.
        if (const std::string why = run_->openLinkExport(*options_.exportLinks); !why.empty()) {
            events_->error("cannot write the link file " + *options_.exportLinks + ": " + why);
            return exitUsage;
        }
    } else {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        if (error || ::access(folder_.c_str(), W_OK) != 0) {
            events_->error("cannot write to the output folder " + folder_ + ": " +
                           (error ? error.message() : std::string(std::strerror(errno))));
            return exitUsage;
        }
    }

    if (!options_.playlist.empty()) {
        if (const std::string why = playlistUnusable(options_.playlist); !why.empty()) {
            events_->error("cannot write the playlist " + options_.playlist + ": " + why);
            return exitUsage;
        }
    }
    run_->settings() = settingsOf(options_, folder_, file_);
    return std::nullopt;
}

std::optional<int> HeadlessRun::analyzeFolder() {
    folder_ = fullFolderName(options_.analyzeFolder);
    std::error_code error;
    if (!std::filesystem::is_directory(folder_, error)) {
        events_->error("cannot analyse " + folder_ + ": " + (error ? error.message() : "not a folder"));
        return exitUsage;
    }
    // The tempo range and the key notation as the options and the file give them; the tags are always written.
    run_->settings() = settingsOf(options_, folder_, file_);
    const StartResult started = run_->analyzeFolder(folder_);
    if (started.isRefused() || started.kind == StartResult::Kind::nothingToDo)
        run_->settleLibrary(); // what the catalogue could not do is said before the end
    if (started.isRefused()) {
        events_->error(cp936ToUtf8(started.words));
        return exitUsage;
    }
    if (started.kind == StartResult::Kind::nothingToDo) {
        events_->folderAnalysed(folder_, analysis_);
        return exitComplete;
    }
    analysis_.tracks = run_->tracks().rowCount();
    analysing_ = true;
    return std::nullopt;
}

void HeadlessRun::onRowHeard(qint64 rowId, const HeardTrack& track) {
    const int row = run_->tracks().rowOfId(rowId);
    if (row < 0)
        return;
    if (track.heard)
        ++analysis_.heard;
    if (!track.problem.empty())
        ++analysis_.problems;
    if (!track.duplicateOf.empty())
        ++analysis_.duplicates;
    events_->rowHeard(row, savedFile(row), track, run_->currentSettings().keyNotation);
}

std::optional<std::vector<Text>> HeadlessRun::categoryAddresses() {
    AddressList list = BatchRun::addressesOf(options_.addresses);
    if (list.ok())
        return std::move(list.addresses);
    events_->error("malformed address " + list.faultyAddress + ": " +
                   (list.fault == AddressList::Fault::noHost ? std::string("it names no host") : list.error));
    return std::nullopt;
}

std::optional<int> HeadlessRun::listTracks() {
    // Only the category pages are read: no browser, no save folder, no catalogue.
    const std::optional<std::vector<Text>> addresses = categoryAddresses();
    if (!addresses)
        return exitUsage;
    run_->settings() = settingsOf(options_, run_->settings().saveFolder, file_);
    const ExtractResult extracted = run_->extractPages(*addresses, {false, false, false});
    if (auto status = interruptedReading())
        return status;
    if (auto status = reportPages(extracted.pages))
        return status;
    events_->rowsListed();
    return unreadPages_ ? exitFailed : exitComplete;
}

std::optional<int> HeadlessRun::readPages() {
    const std::optional<std::vector<Text>> addresses = categoryAddresses();
    if (!addresses)
        return exitUsage;
    // aria2 writes the files of a hand-off or an export: the catalogue cannot follow them.
    const bool downloadsHere = !options_.exportLinks && options_.aria2Rpc.empty();
    const ExtractResult extracted = run_->extractPages(*addresses, {options_.allPages, false, downloadsHere});
    if (auto status = interruptedReading())
        return status;
    pagesRead_ = true;
    if (extracted.start.isRefused()) {
        events_->error(cp936ToUtf8(extracted.start.words));
        return exitUsage;
    }
    return reportPages(extracted.pages);
}

std::optional<int> HeadlessRun::interruptedReading() {
    // The signal itself is acted on once the event loop runs, if it ever does.
    if (!SignalBridge::received().load())
        return std::nullopt;
    events_->error("interrupted while the category pages were read");
    return exitInterrupted;
}

std::optional<int> HeadlessRun::beginWatch() {
    // The pages given, into the save folder; or else every subscription, each into its own.
    std::vector<WatchTarget> targets;
    if (!options_.addresses.empty()) {
        std::optional<std::vector<Text>> addresses = categoryAddresses();
        if (!addresses)
            return exitUsage;
        targets.push_back(WatchTarget{Text(), std::move(*addresses), {}, {}, {}});
    } else {
        // With none yet the watch waits for one: every round reads the file again.
        targets = subscriptionTargets(file_);
        if (targets.empty())
            events_->error("no subscription yet: each round looks for one (zarvo-dl --headless --subscribe ADDRESS)");
    }
    const int32_t minutes = options_.watchMinutes.value_or(file_.watchMinutes.value_or(WatchRounds::defaultMinutes));
    WatchRounds::prepareSettings(run_->settings(), defaultDataFolder());
    if (run_->settings().watchdog)
        run_->setWatchdog(true);
    watch_ =
        std::make_unique<WatchRounds>(*run_, std::move(targets), WatchRounds::periodOf(minutes), options_.allPages);
    connect(watch_.get(), &WatchRounds::listed, this, &HeadlessRun::reportListed);
    connect(watch_.get(), &WatchRounds::targetEnded, this, &HeadlessRun::onTargetEnded);
    connect(watch_.get(), &WatchRounds::roundEnded, this, &HeadlessRun::onRoundEnded);
    connect(watch_.get(), &WatchRounds::refused, this, [this](const StartResult& refusal) {
        events_->error(cp936ToUtf8(refusal.words));
        finishedOnce_ = true;
        emit finished(exitUsage);
    });
    connect(watch_.get(), &WatchRounds::ended, this, [this] {
        finishedOnce_ = true;
        emit finished(exitComplete);
    });
    watch_->begin();
    return std::nullopt;
}

namespace {

std::string utcText(std::chrono::system_clock::time_point when) {
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate).toStdString();
}

} // namespace

std::string HeadlessRun::causeOf(const RoundReport& report) const {
    std::string cause;
    const auto add = [&cause](const std::string& words) { cause += (cause.empty() ? "" : "; ") + words; };
    for (const PageResult& page : report.faultyPages)
        add(pageFault(page));
    if (!report.refusal.empty())
        add(cp936ToUtf8(report.refusal));
    switch (report.passed) {
    case RoundReport::Passed::no:
        break;
    case RoundReport::Passed::busyElsewhere:
        add("passed over: another program is checking it now");
        break;
    case RoundReport::Passed::readRecently:
        add("passed over: another program checked it at " + utcText(report.lastRead));
        break;
    case RoundReport::Passed::backingOff:
        break;
    }
    if (report.backOffUntil)
        add("the site answered with errors: not asked again before " + utcText(*report.backOffUntil));
    return cause;
}

void HeadlessRun::onTargetEnded(const RoundReport& report) {
    events_->roundEnded(report, utcText(report.when), causeOf(report));
}

std::vector<WatchTarget> HeadlessRun::subscriptionTargets(const FileSettings& file) const {
    std::vector<WatchTarget> targets;
    for (const Subscription& subscription : file.subscriptions) {
        targets.push_back(watchTargetOf(subscription));
        // --tags wins over what the subscription keeps, as an option does over the file.
        if (options_.tags)
            targets.back().tags = true;
    }
    return targets;
}

void HeadlessRun::onRoundEnded(const RoundReport& report) {
    // A watch of subscriptions has told each one's turn; one of the pages given tells its round.
    const bool watchesSubscriptions = options_.addresses.empty();
    if (!watchesSubscriptions)
        events_->roundEnded(report, utcText(report.when), causeOf(report));
    if (watchesSubscriptions && !settingsFile_.empty()) {
        // A file being mended keeps the subscriptions it gave last.
        const SettingsFileRead read = readSettingsFile(settingsFile_);
        if (!read.clean())
            events_->error(read.firstProblem(settingsFile_) + ": the subscriptions stay as they were");
        else if (watch_)
            watch_->setTargets(subscriptionTargets(read.settings));
    }
    if (!report.newTracks.empty()) {
        std::vector<Text> names;
        for (const NewTrack& track : report.newTracks)
            names.push_back(track.name);
        notifyRunEnded(report.complete, report.failed, names);
    }
}

std::string HeadlessRun::pageFault(const PageResult& page) const {
    const std::string address = cp936ToUtf8(page.address);
    const std::string unfetched = "category page " + address + " could not be fetched";
    switch (page.cause()) {
    case PageResult::Cause::none:
        break;
    case PageResult::Cause::refused:
        return "category page " + address + " refused: " + cp936ToUtf8(page.refusal);
    case PageResult::Cause::cutShort:
        return unfetched + " (the page was cut short: the connection ended before all of it came)";
    case PageResult::Cause::httpStatus:
        return unfetched + " (HTTP " + std::to_string(page.httpStatus) + ")";
    case PageResult::Cause::noResponse:
        return unfetched + (options_.proxy.empty()
                                ? " (no response)"
                                : " (no response: the proxy cannot be reached or did not pass it on)");
    case PageResult::Cause::noTracks:
        return "category page " + address + " lists no track";
    }
    return {};
}

std::optional<int> HeadlessRun::reportPages(const std::vector<PageResult>& pages) {
    // A page that cannot be read costs its own tracks only: the others are
    // listed and downloaded, and the run ends as one with a failed track.
    unreadPages_ = 0;
    for (const PageResult& page : pages) {
        if (page.outcome() != PageResult::Outcome::read) {
            events_->error(pageFault(page));
            ++unreadPages_;
        }
    }
    if (unreadPages_ > 0 && run_->tracks().rowCount() == 0)
        return exitUsage;
    reportListed(pages);
    return std::nullopt;
}

void HeadlessRun::reportListed(const std::vector<PageResult>& pages) {
    std::vector<std::string> causes;
    for (const PageResult& page : pages)
        causes.push_back(page.outcome() != PageResult::Outcome::read ? pageFault(page) : std::string());
    events_->listed(pages, causes);
}

std::string HeadlessRun::savedFile(int row) const {
    const TrackRecord* record = run_->tracks().record(row);
    // Where the row's run put it: a subscription's turn saves into the subscription's folder.
    return record ? run_->fileOf(*record).string() : std::string();
}

void HeadlessRun::onProgress(qint64 rowId, const ProgressView& view) {
    QElapsedTimer& last = lastProgress_[rowId];
    if (last.isValid() && last.elapsed() < events_->progressSpacingMs())
        return;
    last.start();
    events_->progressed(run_->tracks().rowOfId(rowId), view);
}

void HeadlessRun::interrupt(int signalNumber) {
    // Over already (a page fetch the signal gave up said so): nothing more to say.
    if (finishedOnce_)
        return;
    ++interrupts_;
    // What was heard is kept; a file whose analysis is given up stays as it was, for the next run to take up.
    if (analysing_) {
        finishedOnce_ = true;
        run_->shutdown();
        run_->settleLibrary();
        events_->error("interrupted: the tracks not analysed yet are left for the next run");
        emit finished(exitInterrupted);
        return;
    }
    // Nothing taken yet (aria2 is still being asked): nothing to let finish.
    if (!watch_ && !pagesRead_) {
        finishedOnce_ = true;
        events_->error("interrupted before the category pages were read");
        emit finished(exitInterrupted);
        return;
    }
    if (watch_ && interrupts_ == 1) {
        // Between rounds the watch ends at once; in one, after its running downloads.
        if (!watch_->stop())
            events_->error("stopping the watch after the running track (Ctrl-C again to cancel it)");
        return;
    }
    if (signalNumber == SIGTERM || interrupts_ > 1) {
        run_->shutdown();
        events_->error("interrupted: the running download was cancelled");
        emit finished(exitInterrupted);
        return;
    }
    events_->error("stopping after the running track (Ctrl-C again to cancel it)");
    // A run under way ends once its running downloads are over: runEnded
    // follows. Otherwise nothing ran: no counts, and the rows not complete named.
    if (!run_->stop()) {
        RunSummary nothingRan;
        nothingRan.unfinished = run_->summary().unfinished;
        finish(nothingRan);
    }
}

void HeadlessRun::finish(const RunSummary& summary) {
    // --analyze-folder's runEnded ends it only once its tracks are under way:
    // one with nothing to do has ended within analyzeFolder, which says so.
    if (finishedOnce_ || (options_.action == HeadlessOptions::Action::analyzeFolder && !analysing_))
        return;
    if (analysing_) {
        finishedOnce_ = true;
        run_->settleLibrary();
        events_->folderAnalysed(folder_, analysis_);
        emit finished(exitComplete);
        return;
    }
    finishedOnce_ = true;
    // What the catalogue could not keep is said before the summary, not lost with the program.
    run_->settleLibrary();
    if (options_.exportLinks) {
        const int leftOut = run_->writeLinkExport([this](const std::string& words) { events_->error(words); });
        emit finished(leftOut || unreadPages_ ? exitFailed : exitComplete);
        return;
    }
    events_->summary(summary, unreadPages_);
    // The tracks not complete are named: failed ones and ones passed without a download.
    for (const UnfinishedRow& row : summary.unfinished)
        events_->error("not complete: " + cp936ToUtf8(row.name) + " (" + cp936ToUtf8(rowStateText(row.state)) + ")");
    exitStatus_ = summary.unfinished.empty() && unreadPages_ == 0 ? exitComplete : exitFailed;
    emit finished(exitStatus_);
}

} // namespace zd
