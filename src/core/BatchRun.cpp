#include "core/BatchRun.h"

#include "core/QtText.h"
#include "core/browser/BrowserProfile.h"
#include "core/browser/BrowserProxy.h"
#include "core/library/LibraryCatalogue.h"
#include "core/pacing/Aria2Pacing.h"
#include "core/pacing/FastPacing.h"
#include "core/pacing/IntervalPacing.h"
#include "core/pacing/LinkOnlyPacing.h"
#include "download/DownloadRecord.h"
#include "download/MediaFileName.h"
#include "download/Playlist.h"
#include "download/SchedulerRules.h"
#include "download/TaggedMedia.h"
#include "extract/RowState.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <QCoreApplication>
#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <unistd.h>

namespace zd {

BatchRun::BatchRun(QObject* parent)
    : QObject(parent), 苇歌时钟(new PeriodTimer(QStringLiteral("苇歌时钟"), this)),
      时钟5(new PeriodTimer(QStringLiteral("时钟5"), this)), 时钟3(new PeriodTimer(QStringLiteral("时钟3"), this)),
      cursor_(new RowCursor(tracks_, runState_, this)), extractor_(new CategoryExtractor(tracks_, this)),
      mainReader_(new TrackPageReader([this] { return profile(); }, 苇歌时钟, this)),
      dispatcher_(new DownloadDispatcher(
          tracks_, [this] { return currentSettings(); }, [this] { return profile(); }, 时钟5, this)),
      catalogue_(new LibraryCatalogue(this)) {
    settings_.saveFolder = qStringToPath(defaultSaveFolder());
    runState_.currentRowFresh = true;
    context_ = std::make_unique<RunContext>(RunContext{tracks_, runState_, *cursor_, *dispatcher_, *mainReader_, *时钟3,
                                                       [this] { return currentSettings(); }});
    connect(extractor_, &CategoryExtractor::runningChanged, this, &BatchRun::extractionRunning);
    connect(extractor_, &CategoryExtractor::message, this, &BatchRun::message);
    connect(extractor_, &CategoryExtractor::extracted, this, [this](const std::vector<PageResult>& pages) {
        reportPages(pages);
        emit extracted(pages);
    });
    connect(catalogue_, &LibraryCatalogue::problem, this, &BatchRun::message);
    connect(dispatcher_, &DownloadDispatcher::progressed, this, &BatchRun::progressed);
    connect(dispatcher_, &DownloadDispatcher::rowNoted, this, &BatchRun::noteRow);
    connect(dispatcher_, &DownloadDispatcher::rowFinished, this, [this](qint64 rowId, bool ok, bool rowExists) {
        const int row = tracks_.rowOfId(rowId);
        if (ok && rowExists && record_.isOpen() && !record_.add(tracks_.cellText(row, TrackTable::linkColumn)))
            emit rowNoted(rowId, RowNote{RowNote::Kind::info, utf8ToCp936("无法写入下载记录：" + record_.error())});
        if (ok && rowExists && !skippedRows_.count(rowId))
            downloadedFiles_[rowId] = mediaPathFor(*tracks_.record(row), currentSettings()).string();
        if (ok && rowExists)
            keepComplete(row);
        if (rowExists)
            emit rowFinished(rowId, ok);
        endWhenDrained();
    });
}

QWebEngineProfile* BatchRun::profile() {
    if (!profile_) {
        // A profile of its own, so that the user agent can change without
        // touching the default profile; the pages belong to no view, so no
        // window has to draw them.
        profile_ = new BrowserProfile([this] { return currentSettings().proxy; }, this);
        // A list restored from an earlier session is opened as a tablet too.
        profile_->setHttpUserAgent(toQString(tabletUserAgent));
    }
    return profile_;
}

RunSettings BatchRun::currentSettings() const {
    RunSettings settings = settingsSource_ ? settingsSource_() : settings_;
    if (phase_ != Phase::idle && runFolder_)
        settings.saveFolder = *runFolder_;
    return settings;
}

std::filesystem::path BatchRun::fileOf(const TrackRecord& record) const {
    RunSettings settings = currentSettings();
    if (runFolder_ && record.state != RowState::waiting)
        settings.saveFolder = *runFolder_;
    return mediaPathFor(record, settings);
}

BatchRun::~BatchRun() {
    shutdown();
    // The pages go before their profile.
    pacing_.reset();
    delete handoff_;
    delete dispatcher_;
    delete mainReader_;
    delete profile_;
}

void BatchRun::shutdown() {
    shutDown_ = true;
    extractor_->cancel();
    if (pacing_)
        pacing_->halt();
    dispatcher_->shutdown();
    if (handoff_)
        handoff_->shutdown();
    // A run cut off keeps the tracks it did download in its playlist.
    if (phase_ != Phase::idle)
        keepPlaylist(summary());
}

void BatchRun::noteRow(qint64 rowId, const RowNote& note) {
    if (note.kind == RowNote::Kind::skipped)
        skippedRows_.insert(rowId);
    if (note.kind == RowNote::Kind::failed && note.heldElsewhere)
        heldElsewhere_.insert(rowId);
    else if (note.kind == RowNote::Kind::failed)
        failureCauses_[rowId] = note.text;
    emit rowNoted(rowId, note);
}

ListFinisher BatchRun::catalogueFinisher(const RunSettings& settings) {
    LibraryCatalogue* catalogue = catalogue_;
    const std::string folder = settings.saveFolder.string();
    catalogue->retry();
    // Runs on the thread that read the pages, which may wait for the catalogue.
    return [catalogue, folder](const std::vector<Text>& addresses, std::vector<TrackRecord>& records,
                               const std::vector<PageResult>& pages) {
        std::vector<Text> notes;
        catalogue->call(folder, [&](Catalogue& opened) {
            notes = LibraryCatalogue::finishList(opened, addresses, records, pages);
        });
        return notes;
    };
}

void BatchRun::keepComplete(int row) {
    const TrackRecord* record = tracks_.record(row);
    if (!catalogueRun_ || !record || !runFolder_)
        return;
    catalogue_->post(runFolder_->string(), [address = cp936ToUtf8(record->link), file = cp936ToUtf8(record->fileName),
                                            size = std::max(record->total, record->received),
                                            validator = record->validator](Catalogue& catalogue) {
        catalogue.markComplete(address, file, size, validator);
    });
}

void BatchRun::keepOutcomes(const RunSummary& summary) {
    if (!std::exchange(catalogueRun_, false) || !runFolder_)
        return;
    // A row the run never opened has not failed, nor one a stop left without its link: they stay owed.
    for (const UnfinishedRow& unfinished : summary.unfinished) {
        const int row = tracks_.rowOfId(unfinished.id);
        if (row < 0 || !startedRows_.count(unfinished.id) || heldElsewhere_.count(unfinished.id) ||
            (stoppedRun_ && unfinished.state != RowState::failed))
            continue;
        const auto cause = failureCauses_.find(unfinished.id);
        const std::string why = cause != failureCauses_.end()          ? cp936ToUtf8(cause->second)
                                : unfinished.state == RowState::failed ? cp936ToUtf8(rowStateText(RowState::failed))
                                                                       : std::string("没有读到媒体链接");
        catalogue_->post(runFolder_->string(), [address = cp936ToUtf8(tracks_.cellText(row, TrackTable::linkColumn)),
                                                why](Catalogue& catalogue) { catalogue.markFailed(address, why); });
    }
}

StartResult BatchRun::refuse(StartResult::Refusal reason, const Text& words) {
    emit message(words);
    return StartResult::refused(reason, words);
}

StartResult BatchRun::settingsUsable() {
    return passes(currentSettings().check());
}

StartResult BatchRun::proxyUsable() {
    return passes(currentSettings().proxyProblem());
}

StartResult BatchRun::passes(const std::optional<SettingsProblem>& problem) {
    return problem ? refuse(StartResult::Refusal::settings, problem->words) : StartResult::started();
}

void BatchRun::stopForNewList() {
    if (phase_ == Phase::starting || phase_ == Phase::takingRows)
        stop();
}

void BatchRun::startNewList() {
    stopForNewList();
    runFolder_.reset();
    if (profile_)
        profile_->setHttpUserAgent(toQString(tabletUserAgent));
    extractor_->abandon();
    tracks_.deleteAllRows();
    cursor_->setIndex(0);
    runState_.currentRowFresh = true;
}

void BatchRun::reportPages(const std::vector<PageResult>& pages) {
    // A page refused for its size, time or matching has said so already.
    const bool throughProxy = !currentSettings().proxy.empty();
    for (const PageResult& page : pages) {
        if (page.outcome() == PageResult::Outcome::unreadable)
            emit message(
                page.address +
                utf8ToCp936(page.bodyCut ? std::string("：无法读取分类页面（页面不完整：连接在页面传完前断开）")
                            : page.httpStatus ? "：无法读取分类页面（HTTP " + std::to_string(page.httpStatus) + "）"
                            : throughProxy ? "：无法读取分类页面（没有回应：代理无法连接，或没有转发请求）"
                                           : "：无法读取分类页面（没有回应）"));
        else if (page.outcome() == PageResult::Outcome::noTracks)
            emit message(page.address + utf8ToCp936("：分类页面上没有舞曲"));
    }
}

StartResult BatchRun::addressesUsable(const Text& addressText, std::vector<Text>& addresses) {
    // The extractor says what is wrong with the address; its words are caught on their way.
    Text words;
    const QMetaObject::Connection catcher =
        connect(extractor_, &CategoryExtractor::message, this, [&words](const Text& text) { words = text; });
    const std::optional<std::vector<Text>> named = extractor_->addressesOf(addressText);
    disconnect(catcher);
    if (!named)
        return StartResult::refused(StartResult::Refusal::address, words);
    addresses = *named;
    return proxyUsable();
}

ExtractResult BatchRun::extract(const Text& addressText) {
    std::vector<Text> addresses;
    ExtractResult result{addressesUsable(addressText, addresses), {}};
    if (result.start.isRefused())
        return result;
    startNewList();
    const RunSettings settings = currentSettings();
    result.pages = extractor_->extract(addresses, settings.markers, settings.rowCount, settings.proxy);
    reportPages(result.pages);
    return result;
}

ExtractResult BatchRun::extractPages(const std::vector<Text>& addresses, ListingOfKnown listing) {
    // A run that could not start for its record reads no page either.
    ExtractResult result{openRecord(), {}};
    if (result.start.isRefused())
        return result;
    recordReadForList_ = record_.isOpen();
    startNewList();
    const RunSettings settings = currentSettings();
    catalogueComplete_.clear();
    ListFinisher finish;
    if (listing.withCatalogue) {
        finish = catalogueFinisher(settings);
        // This thread reads the pages, and waits on the network anyway.
        catalogue_->call(settings.saveFolder.string(), [this](Catalogue& catalogue) {
            for (std::string& page : catalogue.completePages())
                catalogueComplete_.insert(std::move(page));
        });
    }
    KnownTracks knownTracks;
    if (record_.isOpen())
        knownTracks = {[this, settings](const TrackRow& row) { return knownOf(row, settings); }, listing.readAllPages,
                       listing.leaveOutRecorded};
    result.pages = extractor_->extract(addresses, settings.markers, settings.rowCount, settings.proxy, knownTracks,
                                       pageGiveUp_, finish);
    return result;
}

TrackKnown BatchRun::knownOf(const TrackRow& row, const RunSettings& settings) const {
    if (record_.contains(row.link))
        return TrackKnown::byRecord;
    // Complete in the catalogue: not new, though its file is checked again.
    if (catalogueComplete_.count(trackIdentity(cp936ToUtf8(row.link))))
        return TrackKnown::byFile;
    // The media is not known before the page is read: a file under the track's own name counts.
    const std::filesystem::path file = fileInFolder(settings.saveFolder, mediaFileName(row.name));
    if (settings.skipExisting && holdsMedia(file, std::nullopt))
        return TrackKnown::byFile;
    return TrackKnown::no;
}

StartResult BatchRun::extractInBackground(const Text& addressText) {
    if (extractor_->running())
        return StartResult::refused(StartResult::Refusal::busy);
    std::vector<Text> addresses;
    if (StartResult refusal = addressesUsable(addressText, addresses); refusal.isRefused())
        return refusal;
    startNewList();
    const RunSettings settings = currentSettings();
    extractor_->extractInBackground(addresses, settings.markers, settings.rowCount, settings.proxy,
                                    catalogueFinisher(settings));
    return StartResult::started();
}

StartResult BatchRun::start() {
    // A stopped run whose downloads are still going on takes rows again: it is one run.
    const bool idleOrDraining = phase_ == Phase::idle || phase_ == Phase::draining;
    if (!idleOrDraining || shutDown_)
        return StartResult::refused(StartResult::Refusal::busy);
    if (StartResult refusal = settingsUsable(); refusal.isRefused())
        return refusal;
    const RunSettings settings = currentSettings();
    const Text text =
        utf8ToCp936("正在加载下载器并缓冲任务,间隔:") + settings.intervalSeconds.text() + utf8ToCp936("秒,开始下载！");
    // The summary counts what this run found already there and what it downloaded.
    if (phase_ == Phase::idle) {
        skippedRows_.clear();
        downloadedFiles_.clear();
        startedRows_.clear();
        failureCauses_.clear();
        heldElsewhere_.clear();
        playlist_ = {settings.playlistFile, settings.playlistAppends};
        runFolder_ = settings.saveFolder;
        catalogueRun_ = true;
        stoppedRun_ = false;
        catalogue_->retry();
    }
    if (StartResult refusal = takeRecord(); refusal.isRefused())
        return refusal;
    if (settings.fastMode)
        return begin(std::make_unique<FastPacing>(*context_, profile()), text);
    return begin(std::make_unique<IntervalPacing>(*context_), text);
}

StartResult BatchRun::resolveLinks() {
    if (phase_ != Phase::idle || shutDown_)
        return StartResult::refused(StartResult::Refusal::busy);
    if (StartResult refusal = settingsUsable(); refusal.isRefused()) {
        emit runEnded(summary());
        return refusal;
    }
    cursor_->setIndex(0);
    catalogueRun_ = false;
    return begin(std::make_unique<LinkOnlyPacing>(*context_), Text());
}

std::string BatchRun::openLinkExport(const std::string& path) {
    if (!linkExport_) {
        linkExport_ = std::make_unique<LinkExport>();
        connect(this, &BatchRun::linkResolved, this,
                [this](qint64 rowId, const MediaLinkRead& read) { linkExport_->keep(rowId, read.url); });
    }
    return linkExport_->open(path);
}

int BatchRun::writeLinkExport(const LinkExport::Tell& tell) {
    return linkExport_ ? linkExport_->write(tracks_, currentSettings(), tell) : 0;
}

void BatchRun::checkAria2Daemon(const std::string& rpcUrl, const std::string& secret) {
    if (phase_ != Phase::idle || shutDown_)
        return;
    delete handoff_;
    handoff_ = new Aria2Handoff(tracks_, rpcUrl, secret, this);
    connect(handoff_, &Aria2Handoff::daemonChecked, this, &BatchRun::aria2DaemonChecked);
    connect(handoff_, &Aria2Handoff::rowNoted, this, &BatchRun::noteRow);
    connect(handoff_, &Aria2Handoff::rowHandedOff, this, &BatchRun::rowHandedOff);
    connect(handoff_, &Aria2Handoff::rowFinished, this, [this](qint64 rowId, bool ok, bool rowExists) {
        if (rowExists)
            emit rowFinished(rowId, ok);
        endWhenDrained();
    });
    handoff_->checkDaemon();
}

StartResult BatchRun::handOffLinks() {
    if (phase_ != Phase::idle || shutDown_)
        return StartResult::refused(StartResult::Refusal::busy);
    if (!handoff_)
        return StartResult::refused(StartResult::Refusal::noDaemon);
    if (StartResult refusal = settingsUsable(); refusal.isRefused()) {
        emit runEnded(summary());
        return refusal;
    }
    skippedRows_.clear();
    downloadedFiles_.clear();
    catalogueRun_ = false;
    if (StartResult refusal = takeRecord(); refusal.isRefused())
        return refusal;
    cursor_->setIndex(0);
    return begin(std::make_unique<Aria2Pacing>(*context_, *handoff_), Text());
}

StartResult BatchRun::openRecord() {
    const std::filesystem::path path = currentSettings().downloadRecord;
    if (path.empty()) {
        record_.close();
        return StartResult::started();
    }
    // Left as it is: a record that cannot be read is never written over.
    if (!record_.open(path.string()))
        return refuse(StartResult::Refusal::record, utf8ToCp936("下载记录无法读取，未开始下载：" + record_.error()));
    return StartResult::started();
}

StartResult BatchRun::takeRecord() {
    // The record extractPages read for this list is read once: a cut line it set aside is told here.
    if (!std::exchange(recordReadForList_, false) || currentSettings().downloadRecord.empty())
        if (StartResult refusal = openRecord(); refusal.isRefused())
            return refusal;
    if (!record_.isOpen())
        return StartResult::started();
    if (!record_.notice().empty())
        emit message(utf8ToCp936("下载记录中有损坏的行，已略过：" + record_.notice()));
    // A track in the record is downloaded already, wherever its file went.
    for (int row = 0; row < tracks_.rowCount(); ++row) {
        if (!record_.contains(tracks_.cellText(row, TrackTable::linkColumn)) ||
            tracks_.state(row) == RowState::complete)
            continue;
        const int64_t rowId = tracks_.rowId(row);
        tracks_.setState(row, RowState::complete);
        keepComplete(row);
        emit rowNoted(rowId, RowNote{RowNote::Kind::skipped, utf8ToCp936("已在下载记录中")});
        skippedRows_.insert(rowId);
        emit rowFinished(rowId, true);
    }
    return StartResult::started();
}

StartResult BatchRun::begin(std::unique_ptr<RowPacing> pacing, const Text& startMessage) {
    // The pacing of the run before goes now that nothing of it is on the stack.
    if (pacing_)
        pacing_.release()->deleteLater();
    pacing_ = std::move(pacing);
    // Its pages belong to the run, as the run's own page does.
    pacing_->setParent(this);
    connect(pacing_.get(), &RowPacing::message, this, &BatchRun::message);
    connect(pacing_.get(), &RowPacing::rowStarted, this, [this](qint64 rowId, const Text& name) {
        startedRows_.insert(rowId);
        emit rowStarted(rowId, name);
    });
    connect(pacing_.get(), &RowPacing::linkResolved, this, &BatchRun::linkResolved);
    connect(pacing_.get(), &RowPacing::linkReadAhead, this, &BatchRun::linkReadAhead);
    connect(pacing_.get(), &RowPacing::passedLastRow, this, [this] {
        setPhase(Phase::draining);
        endWhenDrained();
    });
    setPhase(Phase::takingRows);
    pacing_->begin(startMessage);
    return phase_ == Phase::idle ? StartResult::nothingToDo() : StartResult::started();
}

bool BatchRun::stop() {
    const bool underWay = phase_ != Phase::idle;
    const bool taking = phase_ == Phase::starting || phase_ == Phase::takingRows;
    if (taking) {
        pacing_->halt();
        setPhase(Phase::draining);
        stoppedRun_ = true;
    }
    if (shownRunning_) {
        shownRunning_ = false;
        emit runningChanged(false);
    }
    emit message(utf8ToCp936("等待下载完当前舞曲后就会停止下载了."));
    if (taking)
        endWhenDrained();
    return underWay;
}

void BatchRun::setPhase(Phase phase) {
    phase_ = phase;
    // The button stays grey after a run that ended by itself, until 停止下载.
    if ((phase == Phase::starting || phase == Phase::takingRows) && !shownRunning_) {
        shownRunning_ = true;
        emit runningChanged(true);
    }
}

void BatchRun::endWhenDrained() {
    if (phase_ != Phase::draining || dispatcher_->inFlight() > 0 || (handoff_ && handoff_->inFlight() > 0))
        return;
    setPhase(Phase::idle);
    const RunSummary ended = summary();
    keepPlaylist(ended);
    keepOutcomes(ended);
    emit runEnded(ended);
}

void BatchRun::keepPlaylist(const RunSummary& summary) {
    // Once a run: a run shut down while it ends is not written twice.
    const auto playlist = std::exchange(playlist_, {});
    if (playlist.file.empty() || summary.newTracks.empty())
        return;
    std::vector<PlaylistEntry> entries;
    for (const NewTrack& track : summary.newTracks)
        entries.push_back({cp936ToUtf8(track.name), track.file});
    const PlaylistWrite written = writePlaylist(playlist.file, entries, playlist.appends);
    if (!written.ok())
        emit message(utf8ToCp936("无法写入播放列表：" + written.error));
    else if (!written.replaced.empty())
        emit message(utf8ToCp936("原有的播放列表无法读取，已改为只列出本次的新曲目：" + written.replaced));
}

void BatchRun::settleLibrary() {
    catalogue_->settle();
}

RunSummary BatchRun::summary() const {
    RunSummary s;
    s.rows = tracks_.rowCount();
    for (int row = 0; row < tracks_.rowCount(); ++row) {
        const TrackRecord& record = *tracks_.record(row);
        if (record.state == RowState::complete) {
            ++s.complete;
            if (skippedRows_.count(record.id)) {
                ++s.skipped;
                s.skippedRows.push_back(record.id);
            } else if (const auto file = downloadedFiles_.find(record.id); file != downloadedFiles_.end()) {
                s.newTracks.push_back(NewTrack{record.id, record.name, file->second});
            }
        } else if (record.state == RowState::handedOff) {
            ++s.handedOff;
        } else {
            ++(record.state == RowState::failed ? s.failed : s.passed);
            s.unfinished.push_back(UnfinishedRow{record.id, record.name, record.state});
        }
    }
    return s;
}

void BatchRun::setWatchdog(bool ticked) {
    const RunSettings settings = currentSettings();
    // A period of 0 would watch nothing: say so instead of seeming to watch.
    if (ticked && passes(settings.watchdogProblem()).isRefused())
        ticked = false;
    watchdogOn_ = ticked;
    dispatcher_->setWatchdog(ticked, settings.watchdogSeconds.milliseconds());
}

void BatchRun::retryFailedRows() {
    if (phase_ == Phase::starting || phase_ == Phase::takingRows) {
        emit message(utf8ToCp936("请先停止下载，再重试失败的舞曲。"));
        return;
    }
    int first = -1;
    for (int row = 0; row < tracks_.rowCount(); ++row) {
        if (tracks_.state(row) != RowState::failed)
            continue;
        tracks_.setState(row, RowState::waiting);
        if (first < 0)
            first = row;
    }
    if (first < 0)
        return;
    cursor_->setIndex(first);
    runState_.currentRowFresh = true;
}

void BatchRun::restoreRows(std::vector<TrackRecord> rows, int32_t currentRow) {
    deleteAllRows();
    for (TrackRecord& record : rows) {
        // The download was cut off with the program: its partial file continues.
        if (record.state == RowState::downloading)
            record.state = RowState::waiting;
        record.received = 0;
        record.bytesPerSecond = 0;
    }
    // Kept names stay; a list from before they were kept, or edited by hand, gets them anew.
    giveFileNames(rows);
    tracks_.appendRows(std::move(rows));
    // Rows that were downloading behind the kept row (several at once) wait
    // again: the next run starts from the first of them.
    int row = std::clamp(currentRow, 0, tracks_.rowCount());
    for (int earlier = 0; earlier < row; ++earlier)
        if (tracks_.state(earlier) == RowState::waiting) {
            row = earlier;
            break;
        }
    cursor_->setIndex(row);
    runState_.currentRowFresh = tracks_.state(row) == RowState::waiting;
}

void BatchRun::deleteRow(int row) {
    // The cursor keeps to its row; a read or a download of the deleted row drops its result.
    tracks_.deleteRow(row);
}

void BatchRun::deleteAllRows() {
    stopForNewList();
    runFolder_.reset();
    // An extraction still on its way goes with the list it was filling: its
    // thread stops soon and what it found is dropped.
    extractor_->abandon();
    tracks_.deleteAllRows();
    cursor_->setIndex(0);
    runState_.currentRowFresh = true;
}

} // namespace zd
