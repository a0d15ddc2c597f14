#include "cli/HeadlessRun.h"

#include "cli/SignalBridge.h"
#include "cli/TerminalText.h"
#include "core/KeptSettings.h"
#include "core/QtText.h"
#include "download/MediaFileName.h"
#include "download/MediaLink.h"
#include "download/Playlist.h"
#include "extract/RowState.h"
#include "extract/SiteAddress.h"
#include "notice/DesktopNotice.h"
#include "text/Codec.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

// Progress lines and events a second at most, per row.
constexpr int jsonProgressSpacingMs = 500;
constexpr int terminalProgressSpacingMs = 100;

// JSON strings from code-page-936 texts and from UTF-8 ones.
QString q(const Text& text) {
    return toQString(text);
}

QString token(std::string_view ascii) {
    return QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size()));
}

QString fromUtf8(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The link file, made or emptied, for its owner's eyes only: it may hold the
// proxy's password. A regular file is narrowed before it is emptied; anything
// else named by its path (a terminal, a pipe) is written as it is.
std::FILE* openLinkFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (regular && (((status.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) || ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "w");
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

HeadlessRun::HeadlessRun(HeadlessOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    terminal_ = !options_.json && ::isatty(STDOUT_FILENO);
}

void HeadlessRun::makeRun() {
    run_ = std::make_unique<BatchRun>();
    // A signal ends a category page fetch that hangs, so that it is acted on at once.
    run_->givePagesUpWhen(&SignalBridge::received());
    connect(run_.get(), &BatchRun::message, this, [this](const Text& text) {
        if (options_.json)
            emitJson({{"event", "message"}, {"text", q(text)}});
        else
            printLine(cp936ToUtf8(text));
    });
    connect(run_.get(), &BatchRun::rowStarted, this, &HeadlessRun::onRowStarted);
    connect(run_.get(), &BatchRun::progressed, this, &HeadlessRun::onProgress);
    connect(run_.get(), &BatchRun::rowNoted, this, &HeadlessRun::onRowNoted);
    connect(run_.get(), &BatchRun::rowFinished, this, &HeadlessRun::onRowFinished);
    connect(run_.get(), &BatchRun::linkResolved, this, &HeadlessRun::onLinkResolved);
    connect(run_.get(), &BatchRun::aria2DaemonChecked, this, &HeadlessRun::onAria2DaemonChecked);
    connect(run_.get(), &BatchRun::rowHandedOff, this, &HeadlessRun::onRowHandedOff);
    // The core says when the batch is over: the last row taken and the last
    // download ended. A watch goes on after it.
    if (!options_.watchMinutes)
        connect(run_.get(), &BatchRun::runEnded, this, &HeadlessRun::finish);
}

HeadlessRun::~HeadlessRun() {
    if (exportFile_ && exportFile_ != stdout)
        std::fclose(exportFile_);
}

std::optional<int> HeadlessRun::begin() {
    if (options_.listOnly)
        return listTracks();
    makeRun();
    if (auto status = prepareOutput())
        return status;
    if (options_.watchMinutes)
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
    if (options_.watchdogSeconds)
        run_->setWatchdog(true);
    const StartResult started = run_->start();
    // A run over at once (every track in the record) has its status; one
    // refused (a record that cannot be read) says why.
    if (started.kind == StartResult::Kind::nothingToDo)
        return exitStatus_;
    if (started.isRefused()) {
        printError(cp936ToUtf8(started.words));
        return exitUsage;
    }
    return std::nullopt;
}

void HeadlessRun::onAria2DaemonChecked(bool ok, const std::string& cause) {
    if (finishedOnce_)
        return;
    std::optional<int> status;
    if (!ok) {
        printError(cause);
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
            printError(cp936ToUtf8(started.words));
            status = exitUsage;
        }
    }
    if (status) {
        finishedOnce_ = true;
        emit finished(*status);
    }
}

std::optional<int> HeadlessRun::prepareOutput() {
    folder_ = options_.outputFolder.empty() ? qStringToPath(defaultSaveFolder()).string() : options_.outputFolder;
    // Named in full, so that the events and an aria2 file mean the same folder wherever they are read.
    std::error_code absoluteError;
    const std::filesystem::path absolute = std::filesystem::absolute(folder_, absoluteError);
    if (!absoluteError)
        folder_ = absolute.lexically_normal().string();
    if (folder_.back() != '/')
        folder_ += '/';
    if (!options_.aria2Rpc.empty()) {
        // Only the daemon writes there, and makes it.
    } else if (options_.exportLinks) {
        // Only aria2 will write there, later: the folder is named, not made.
        if (*options_.exportLinks == "-") {
            exportFile_ = stdout;
        } else if (!(exportFile_ = openLinkFile(*options_.exportLinks))) {
            printError("cannot write the link file " + *options_.exportLinks + ": " + std::strerror(errno));
            return exitUsage;
        }
    } else {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        if (error || ::access(folder_.c_str(), W_OK) != 0) {
            printError("cannot write to the output folder " + folder_ + ": " +
                       (error ? error.message() : std::string(std::strerror(errno))));
            return exitUsage;
        }
    }

    if (!options_.playlist.empty()) {
        if (const std::string why = playlistUnusable(options_.playlist); !why.empty()) {
            printError("cannot write the playlist " + options_.playlist + ": " + why);
            return exitUsage;
        }
    }

    RunSettings& settings = run_->settings();
    // Paths go on as the bytes they were given as: a name the site's code page cannot spell is still the user's.
    settings.saveFolder = folder_;
    settings.intervalSeconds = options_.intervalSeconds;
    settings.rowCount = options_.limit;
    settings.watchdog = options_.watchdogSeconds.has_value();
    settings.watchdogSeconds = options_.watchdogSeconds.value_or(0);
    settings.skipExisting = options_.skipExisting;
    settings.fastMode = options_.fast;
    settings.parallel = options_.parallel;
    settings.downloadRecord = options_.downloadArchive;
    settings.proxy = utf8ToCp936(options_.proxy);
    settings.rateLimit = options_.rateLimit;
    settings.playlistFile = options_.playlist;
    settings.writeTags = options_.tags;
    return std::nullopt;
}

std::optional<std::vector<Text>> HeadlessRun::categoryAddresses() {
    AddressList list = BatchRun::addressesOf(options_.addresses);
    if (list.ok())
        return std::move(list.addresses);
    printError("malformed address " + list.faultyAddress + ": " +
               (list.fault == AddressList::Fault::noHost ? std::string("it names no host") : list.error));
    return std::nullopt;
}

std::optional<int> HeadlessRun::listTracks() {
    // Only the category pages are read: no browser, no save folder.
    const std::optional<std::vector<Text>> addresses = categoryAddresses();
    if (!addresses)
        return exitUsage;
    TrackTable table;
    // A signal gives a page that hangs up at once, as in a batch.
    const std::vector<PageResult> pages =
        BatchRun::listPages(table, *addresses, options_.limit, utf8ToCp936(options_.proxy), &SignalBridge::received());
    if (auto status = interruptedReading())
        return status;
    if (auto status = reportPages(pages, table))
        return status;
    const int status = unreadPages_ ? exitFailed : exitComplete;
    if (options_.json)
        return status;
    // One line a track, its fields apart by tabs (a tab inside a field is no control of it).
    for (int row = 0; row < table.rowCount(); ++row) {
        const TrackRecord& record = *table.record(row);
        std::string line = terminalSafe(cp936ToUtf8(record.number));
        for (const Text* field : {&record.name, &record.link, &record.fileName})
            line += "\t" + terminalSafe(cp936ToUtf8(*field));
        std::fprintf(stdout, "%s\n", line.c_str());
    }
    std::fflush(stdout);
    return status;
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
        printError(cp936ToUtf8(extracted.start.words));
        return exitUsage;
    }
    return reportPages(extracted.pages, run_->tracks());
}

std::optional<int> HeadlessRun::interruptedReading() {
    // The signal itself is acted on once the event loop runs, if it ever does.
    if (!SignalBridge::received().load())
        return std::nullopt;
    printError("interrupted while the category pages were read");
    return exitInterrupted;
}

std::optional<int> HeadlessRun::beginWatch() {
    std::optional<std::vector<Text>> addresses = categoryAddresses();
    if (!addresses)
        return exitUsage;
    // A watch always keeps a record: without one of the user's, the window's.
    if (options_.downloadArchive.empty()) {
        const QString dataFolder = defaultDataFolder();
        QDir().mkpath(dataFolder);
        run_->settings().downloadRecord = keptRecordPath(dataFolder);
    }
    // Every round adds its new tracks to the playlist, so it keeps all the watch brought.
    run_->settings().playlistAppends = true;
    if (options_.watchdogSeconds)
        run_->setWatchdog(true);
    // Tests shorten the period; nothing else should.
    std::chrono::milliseconds period = std::chrono::minutes(*options_.watchMinutes);
    bool shortened = false;
    const qint64 testPeriod = qEnvironmentVariable("ZD_WATCH_PERIOD_MS").toLongLong(&shortened);
    // Even a test's period leaves the site a pause: 0 would ask for the pages in a tight loop.
    constexpr qint64 shortestTestPeriodMs = 100;
    if (shortened && testPeriod >= 0)
        period = std::chrono::milliseconds(
            std::clamp<qint64>(testPeriod, shortestTestPeriodMs, std::numeric_limits<int>::max()));
    watch_ = std::make_unique<WatchRounds>(*run_, std::move(*addresses), period, options_.allPages);
    connect(watch_.get(), &WatchRounds::listed, this,
            [this](const std::vector<PageResult>& pages) { reportListed(pages, run_->tracks()); });
    connect(watch_.get(), &WatchRounds::roundEnded, this, &HeadlessRun::onRoundEnded);
    connect(watch_.get(), &WatchRounds::refused, this, [this](const StartResult& refusal) {
        printError(cp936ToUtf8(refusal.words));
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

void HeadlessRun::onRoundEnded(const RoundReport& report) {
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(report.when.time_since_epoch()).count();
    const std::string when = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate).toStdString();
    std::string cause;
    for (const PageResult& page : report.faultyPages)
        cause += (cause.empty() ? "" : "; ") + pageFault(page);
    if (!report.refusal.empty())
        cause += (cause.empty() ? "" : "; ") + cp936ToUtf8(report.refusal);
    if (options_.json) {
        QJsonObject event{{"event", "round"},    {"when", fromUtf8(when)},      {"pages", report.pages},
                          {"new", report.fresh}, {"complete", report.complete}, {"failed", report.failed}};
        if (!cause.empty())
            event.insert(QStringLiteral("cause"), fromUtf8(cause));
        emitJson(event);
    } else {
        printLine("round " + std::to_string(report.number) + " at " + when + ": " + std::to_string(report.pages) +
                  " category page" + (report.pages == 1 ? "" : "s") + " read, " + std::to_string(report.fresh) +
                  " new, " + std::to_string(report.complete) + " complete, " + std::to_string(report.failed) +
                  " failed" + (cause.empty() ? std::string() : "; " + cause + ", tried again next round"));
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

std::optional<int> HeadlessRun::reportPages(const std::vector<PageResult>& pages, const TrackTable& tracks) {
    // A page that cannot be read costs its own tracks only: the others are
    // listed and downloaded, and the run ends as one with a failed track.
    unreadPages_ = 0;
    for (const PageResult& page : pages) {
        if (page.outcome() != PageResult::Outcome::read) {
            printError(pageFault(page));
            ++unreadPages_;
        }
    }
    if (unreadPages_ > 0 && tracks.rowCount() == 0)
        return exitUsage;
    reportListed(pages, tracks);
    return std::nullopt;
}

void HeadlessRun::reportListed(const std::vector<PageResult>& pages, const TrackTable& tracks) {
    QJsonArray pagesJson;
    for (const PageResult& page : pages) {
        QJsonObject pageJson{
            {"address", fromUtf8(cp936ToUtf8(page.address))}, {"tracks", page.found}, {"rows", page.rows}};
        if (page.outcome() != PageResult::Outcome::read)
            pageJson.insert(QStringLiteral("cause"), fromUtf8(pageFault(page)));
        pagesJson.append(pageJson);
    }
    const int rows = tracks.rowCount();
    if (options_.json) {
        // Every row, as a script needs it to know what it is about to download.
        QJsonArray rowsJson;
        for (int row = 0; row < rows; ++row) {
            const TrackRecord& record = *tracks.record(row);
            rowsJson.append(QJsonObject{{"row", row + 1},
                                        {"number", q(record.number)},
                                        {"name", q(record.name)},
                                        {"link", q(record.link)},
                                        {"file", q(record.fileName)}});
        }
        emitJson({{"event", "extracted"}, {"rows", rows}, {"pages", pagesJson}, {"tracks", rowsJson}});
    } else if (!options_.listOnly)
        printLine(std::to_string(rows) + " tracks from " + std::to_string(pages.size()) + " category page" +
                  (pages.size() == 1 ? "" : "s"));
}

std::string HeadlessRun::rowLabel(int row) const {
    return "[" + std::to_string(row + 1) + "/" + std::to_string(run_->tracks().rowCount()) + "] " +
           cp936ToUtf8(run_->tracks().cellText(row, TrackTable::nameColumn));
}

std::string HeadlessRun::savedFile(int row) const {
    const TrackRecord* record = run_->tracks().record(row);
    return record ? fileInFolder(folder_, record->fileName).string() : std::string();
}

void HeadlessRun::onRowStarted(qint64 rowId, const Text& name) {
    const int row = run_->tracks().rowOfId(rowId);
    const TrackRecord* record = run_->tracks().record(row);
    if (!record)
        return;
    if (options_.json) {
        emitJson({{"event", "started"}, {"row", row + 1}, {"name", q(name)}, {"file", q(record->fileName)}});
    } else if (!options_.exportLinks) {
        // A track saved under another name than its own (an earlier row has that name) says so.
        printLine(rowLabel(row) + (record->renamed() ? "  -> " + cp936ToUtf8(record->fileName) : std::string()));
    }
}

void HeadlessRun::onProgress(qint64 rowId, const ProgressView& view) {
    QElapsedTimer& last = lastProgress_[rowId];
    const int spacing = options_.json ? jsonProgressSpacingMs : terminalProgressSpacingMs;
    if (last.isValid() && last.elapsed() < spacing)
        return;
    last.start();
    const int row = run_->tracks().rowOfId(rowId);
    if (options_.json) {
        emitJson({{"event", "progress"},
                  {"row", row + 1},
                  {"received", static_cast<double>(view.received)},
                  {"total", static_cast<double>(view.total)},
                  {"bytesPerSecond", view.bytesPerSecond}});
    } else if (terminal_ && !options_.quiet && row >= 0) {
        // Redrawn in place: back to the line's start, erase it, write it anew.
        std::fprintf(stdout, "\r\033[K  %s", progressLine(view.received, view.total, view.bytesPerSecond).c_str());
        std::fflush(stdout);
        liveLine_ = true;
    }
}

void HeadlessRun::onRowNoted(qint64 rowId, const RowNote& note) {
    const int row = run_->tracks().rowOfId(rowId);
    if (options_.json) {
        emitJson({{"event", "note"},
                  {"row", row + 1},
                  {"kind", token(rowNoteKindToken(note.kind))},
                  {"text", q(note.text)}});
    } else {
        printLine("  " + cp936ToUtf8(note.text));
    }
}

void HeadlessRun::onRowFinished(qint64 rowId, bool ok) {
    lastProgress_.erase(rowId);
    const bool skipped = run_->rowSkipped(rowId);
    const int row = run_->tracks().rowOfId(rowId);
    if (row < 0)
        return;
    const TrackRecord& record = *run_->tracks().record(row);
    if (options_.json) {
        emitJson({{"event", "finished"},
                  {"row", row + 1},
                  {"name", q(record.name)},
                  // The token for scripts, the words for people.
                  {"state", token(rowStateToken(record.state))},
                  {"stateText", q(rowStateText(record.state))},
                  {"ok", ok},
                  {"skipped", skipped},
                  {"file", ok ? pathToQString(savedFile(row)) : QString()},
                  {"bytes", static_cast<double>(ok ? (skipped ? record.total : record.received) : 0)}});
    } else if (const auto gid = gids_.find(rowId); gid != gids_.end()) {
        printLine("  " + cp936ToUtf8(rowStateText(record.state)) + "  gid " + gid->second);
    } else {
        printLine("  " + cp936ToUtf8(rowStateText(record.state)) +
                  (ok ? "  " + sizeText(skipped ? record.total : record.received) : ""));
    }
}

void HeadlessRun::onRowHandedOff(qint64 rowId, const Text& gid) {
    const int row = run_->tracks().rowOfId(rowId);
    if (row < 0)
        return;
    gids_[rowId] = gid;
    if (options_.json)
        emitJson({{"event", "handedOff"}, {"row", row + 1}, {"file", pathToQString(savedFile(row))}, {"gid", q(gid)}});
}

void HeadlessRun::onLinkResolved(qint64 rowId, const MediaLinkRead& read) {
    resolvedLinks_[rowId] = read.url;
    const int row = run_->tracks().rowOfId(rowId);
    const bool found = read.kind == MediaLinkRead::link;
    if (options_.json)
        emitJson({{"event", "resolved"}, {"row", row + 1}, {"link", found ? q(read.url) : QString()}});
    else
        printLine(rowLabel(row) + (found ? "" : ": no media link"));
}

void HeadlessRun::interrupt(int signalNumber) {
    // Over already (a page fetch the signal gave up said so): nothing more to say.
    if (finishedOnce_)
        return;
    ++interrupts_;
    // Nothing taken yet (aria2 is still being asked): nothing to let finish.
    if (!run_ || (!watch_ && !pagesRead_)) {
        finishedOnce_ = true;
        printError("interrupted before the category pages were read");
        emit finished(exitInterrupted);
        return;
    }
    if (watch_ && interrupts_ == 1) {
        // Between rounds the watch ends at once; in one, after its running downloads.
        if (!watch_->stop())
            printError("stopping the watch after the running track (Ctrl-C again to cancel it)");
        return;
    }
    if (signalNumber == SIGTERM || interrupts_ > 1) {
        run_->shutdown();
        printError("interrupted: the running download was cancelled");
        emit finished(exitInterrupted);
        return;
    }
    printError("stopping after the running track (Ctrl-C again to cancel it)");
    // A run under way ends once its running downloads are over: runEnded
    // follows. Otherwise nothing ran: no counts, and the rows not complete named.
    if (!run_->stop()) {
        RunSummary nothingRan;
        nothingRan.unfinished = run_->summary().unfinished;
        finish(nothingRan);
    }
}

void HeadlessRun::finish(const RunSummary& summary) {
    if (finishedOnce_)
        return;
    finishedOnce_ = true;
    // What the catalogue could not keep is said before the summary, not lost with the program.
    run_->settleLibrary();
    if (options_.exportLinks) {
        writeExport();
        return;
    }
    // The tracks not complete are named: failed ones and ones passed without a download.
    QJsonArray failedNames;
    for (const UnfinishedRow& row : summary.unfinished)
        failedNames.append(q(row.name));
    if (options_.json)
        emitJson({{"event", "summary"},
                  {"rows", summary.rows},
                  {"completed", summary.complete},
                  {"skipped", summary.skipped},
                  {"failed", summary.failed},
                  {"passed", summary.passed},
                  {"handedOff", summary.handedOff},
                  {"failedNames", failedNames},
                  {"unreadPages", unreadPages_}});
    else
        printLine(std::to_string(summary.complete) + " of " + std::to_string(summary.rows) + " tracks complete" +
                  (summary.skipped ? ", " + std::to_string(summary.skipped) + " already there" : std::string()) +
                  (summary.failed ? ", " + std::to_string(summary.failed) + " failed" : std::string()) +
                  (summary.passed ? ", " + std::to_string(summary.passed) + " passed" : std::string()) +
                  (summary.handedOff ? ", " + std::to_string(summary.handedOff) + " handed to aria2" : std::string()) +
                  (unreadPages_ ? ", " + std::to_string(unreadPages_) + " category page" +
                                      (unreadPages_ == 1 ? "" : "s") + " not read"
                                : std::string()));
    for (const UnfinishedRow& row : summary.unfinished)
        printError("not complete: " + cp936ToUtf8(row.name) + " (" + cp936ToUtf8(rowStateText(row.state)) + ")");
    exitStatus_ = summary.unfinished.empty() && unreadPages_ == 0 ? exitComplete : exitFailed;
    emit finished(exitStatus_);
}

void HeadlessRun::writeExport() {
    const TrackTable& tracks = run_->tracks();
    int failed = 0; // no media link, or something in the folder aria2 would follow
    for (int row = 0; row < tracks.rowCount(); ++row) {
        const TrackRecord& record = *tracks.record(row);
        const auto link = resolvedLinks_.find(record.id);
        if (link == resolvedLinks_.end() || !isWebAddress(link->second)) {
            printError("no media link: " + cp936ToUtf8(record.name));
            ++failed;
            continue;
        }
        const Aria2Entry entry = BatchRun::aria2EntryFor(record, link->second, run_->settings());
        if (const std::string odd = aria2OddEntryInFolder(entry); !odd.empty()) {
            printError(cp936ToUtf8(record.name) + ": " + aria2OddEntryNote + odd);
            ++failed;
            continue;
        }
        std::fputs(aria2InputEntry(entry).c_str(), exportFile_);
    }
    std::fflush(exportFile_);
    if (exportFile_ != stdout) {
        std::fclose(exportFile_);
        exportFile_ = nullptr;
    }
    emit finished(failed || unreadPages_ ? exitFailed : exitComplete);
}

void HeadlessRun::emitJson(const QJsonObject& event) {
    std::fputs(QJsonDocument(event).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    std::fflush(stdout);
}

void HeadlessRun::printLine(const std::string& line) {
    if (options_.quiet || (options_.exportLinks && *options_.exportLinks == "-"))
        return;
    std::fprintf(stdout, "%s%s\n", liveLine_ ? "\r\033[K" : "", terminalSafe(line).c_str());
    std::fflush(stdout);
    liveLine_ = false;
}

void HeadlessRun::printError(const std::string& line) {
    if (liveLine_) {
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
        liveLine_ = false;
    }
    std::fprintf(stderr, "zarvo-dl: %s\n", terminalSafe(line).c_str());
}

} // namespace zd
