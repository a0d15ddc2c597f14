/*
 * Drives a batch of tracks: it lists pages into the track table, takes rows through a pacing
 * object, downloads them here or hands them to aria2, records them, and queues downloaded files
 * for tempo and key analysis. phase_ goes from idle to takingRows in begin, then to draining when
 * the pacing passes its last row or stop is called, and back to idle in endWhenDrained. That last
 * step waits until the dispatcher, the handoff and the analyzer have nothing in flight. Pacing,
 * dispatcher and reader share one RunContext and read settings through currentSettings.
 */
#include "core/BatchRun.h"

#include "core/QtText.h"
#include "core/analysis/TrackAnalyzer.h"
#include "core/browser/BrowserProfile.h"
#include "core/browser/TrackPageReader.h"
#include "core/downloads/Aria2Handoff.h"
#include "core/downloads/DownloadDispatcher.h"
#include "core/downloads/LinkExport.h"
#include "core/library/LibraryCatalogue.h"
#include "core/library/RecordKeeper.h"
#include "core/library/RunCatalogue.h"
#include "core/library/RunLedger.h"
#include "core/listing/CategoryExtractor.h"
#include "core/pacing/Aria2Pacing.h"
#include "core/pacing/FastPacing.h"
#include "core/pacing/IntervalPacing.h"
#include "core/pacing/LinkOnlyPacing.h"
#include "core/pacing/RowCursor.h"
#include "core/pacing/RowPacing.h"
#include "core/pacing/RunState.h"
#include "core/threads/PeriodTimer.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <QTimer>
#include <QWebEngineProfile>

#include <utility>

namespace zd {

BatchRun::BatchRun(QObject* parent)
    : QObject(parent), mediaLinkPoll_(new PeriodTimer(QStringLiteral("苇歌时钟"), this)),
      watchdogTimer_(new PeriodTimer(QStringLiteral("时钟5"), this)),
      schedulerTick_(new PeriodTimer(QStringLiteral("时钟3"), this)), runState_(std::make_unique<RunState>()),
      cursor_(new RowCursor(tracks_, *runState_, this)), extractor_(new CategoryExtractor(tracks_, this)),
      mainReader_(new TrackPageReader([this] { return profile(); }, mediaLinkPoll_, this)),
      dispatcher_(new DownloadDispatcher(
          tracks_, [this] { return currentSettings(); }, [this] { return profile(); }, watchdogTimer_, this)),
      catalogue_(std::make_unique<RunCatalogue>(this)), record_(std::make_unique<RecordKeeper>()),
      ledger_(std::make_unique<RunLedger>(*catalogue_)),
      analyzer_(std::make_unique<TrackAnalyzer>(catalogue_->catalogue())) {
    settings_.saveFolder = qStringToPath(defaultSaveFolder());
    runState_->currentRowFresh = true;
    // The context is made in the body, after every member it refers to exists. Its settings source
    // is currentSettings, so pacing and reader see the run's folder override.
    context_ = std::make_unique<RunContext>(RunContext{tracks_, *runState_, *cursor_, *dispatcher_, *mainReader_,
                                                       *schedulerTick_, [this] { return currentSettings(); }});
    connect(extractor_, &CategoryExtractor::runningChanged, this, &BatchRun::extractionRunning);
    connect(extractor_, &CategoryExtractor::message, this, &BatchRun::message);
    connect(extractor_, &CategoryExtractor::extracted, this, [this](const std::vector<PageResult>& pages) {
        // std::exchange reads and clears the flag in one step. The first result after a background
        // listing goes to pagesListed, and later ones go to extracted unless the flag is set
        // again.
        if (std::exchange(listingInBackground_, false))
            emit pagesListed(pages);
        else
            emit extracted(pages);
    });
    // An abandoned listing ends with no list: once its end has been told, it is over.
    connect(extractor_, &CategoryExtractor::runningChanged, this, [this](bool running) {
        // The check waits one event-loop turn. If the listing was abandoned, no extracted signal
        // follows to clear listingInBackground_, so it is cleared here. A listing restarted in
        // that turn is still running and keeps its flag.
        if (!running)
            QTimer::singleShot(0, this, [this] {
                if (!extractor_->running())
                    listingInBackground_ = false;
            });
    });
    connect(&catalogue_->catalogue(), &LibraryCatalogue::problem, this, &BatchRun::message);
    connect(dispatcher_, &DownloadDispatcher::progressed, this, &BatchRun::progressed);
    connect(dispatcher_, &DownloadDispatcher::rowNoted, this, &BatchRun::noteRow);
    // rowExists false means the row was deleted meanwhile: nothing is recorded, told or analysed
    // for it. The drain is still checked so the run can end.
    connect(dispatcher_, &DownloadDispatcher::rowFinished, this, [this](qint64 rowId, bool ok, bool rowExists) {
        const int row = tracks_.rowOfId(rowId);
        if (ok && rowExists) {
            if (const std::optional<Text> note = record_->add(tracks_.cellText(row, TrackTable::linkColumn)))
                emit rowNoted(rowId, RowNote{RowNote::Kind::info, *note});
            // The ledger gets the path worked out from the current settings, so it names the run's
            // own folder when one is set.
            ledger_->downloaded(*tracks_.record(row), mediaPathFor(*tracks_.record(row), currentSettings()).string());
        }
        if (rowExists)
            emit rowFinished(rowId, ok);
        if (ok && rowExists)
            listenTo(rowId);
        endWhenDrained();
    });
    connect(analyzer_.get(), &TrackAnalyzer::heard, this, &BatchRun::takeHeard);
}

QWebEngineProfile* BatchRun::profile() {
    // A profile of its own, made when a page first needs it: the pages belong
    // to no view, so no window has to draw them.
    if (!profile_)
        profile_ = new BrowserProfile([this] { return currentSettings().proxy; }, this);
    return profile_;
}

RunSettings BatchRun::currentSettings() const {
    // Settings come from settingsSource_ when one is set, else from settings_, and the overlay
    // then edits this copy. While a run is under way and the ledger has a folder, that folder
    // replaces the save folder, so every part of the run writes to one place.
    RunSettings settings = settingsSource_ ? settingsSource_() : settings_;
    if (settingsOverlay_)
        settingsOverlay_(settings);
    if (phase_ != Phase::idle && ledger_->folder())
        settings.saveFolder = *ledger_->folder();
    return settings;
}

std::filesystem::path BatchRun::fileOf(const TrackRecord& record) const {
    return ledger_->fileOf(record, currentSettings());
}

BatchRun::~BatchRun() {
    // shutdown halts the pacing, dispatcher, handoff and analyzer before anything is deleted. The
    // owned parts are then deleted explicitly, pacing first and profile last, ahead of Qt's
    // deletion of the remaining children.
    shutdown();
    // The pages go before their profile.
    pacing_.reset();
    delete handoff_;
    delete dispatcher_;
    delete mainReader_;
    delete profile_;
}

void BatchRun::shutdown() {
    // shutDown_ is set first. Handlers reached during the shutdown, such as listenTo and
    // takeHeard, then start no analysis and tell no run end.
    shutDown_ = true;
    extractor_->cancel();
    if (pacing_)
        pacing_->halt();
    dispatcher_->shutdown();
    if (handoff_)
        handoff_->shutdown();
    // An analysis under way is given up: its file stays as it is, untagged.
    analyzer_->stop();
    // A run cut off keeps the tracks it did download in its playlist.
    if (phase_ != Phase::idle)
        if (const std::optional<Text> problem = ledger_->keepPlaylist(summary()))
            emit message(*problem);
}

bool BatchRun::extracting() const {
    return extractor_->running();
}

void BatchRun::cancelExtraction() {
    extractor_->cancel();
}

AddressList BatchRun::addressesOf(const std::vector<std::string>& given) {
    return CategoryExtractor::addressesOf(given);
}

int BatchRun::downloadsInFlight() const {
    return dispatcher_->inFlight();
}

int32_t BatchRun::currentRow() const {
    return runState_->currentRow;
}

bool BatchRun::currentRowFresh() const {
    return runState_->currentRowFresh;
}

bool BatchRun::rowSkipped(qint64 rowId) const {
    return ledger_->skipped(rowId);
}

void BatchRun::noteRow(qint64 rowId, const RowNote& note) {
    ledger_->note(rowId, note);
    emit rowNoted(rowId, note);
}

// Every refusal with words is also sent out as a message, so callers need not show it themselves.
StartResult BatchRun::refuse(StartResult::Refusal reason, const Text& words) {
    emit message(words);
    return StartResult::refused(reason, words);
}

StartResult BatchRun::passes(const std::optional<SettingsProblem>& problem) {
    return problem ? refuse(StartResult::Refusal::settings, problem->words) : StartResult::started();
}

// addresses is filled only when the text names usable addresses. The proxy is checked afterwards,
// so an address refusal is the one reported when both fail.
StartResult BatchRun::addressesUsable(const Text& addressText, std::vector<Text>& addresses) {
    NamedAddresses named = CategoryExtractor::addressesOf(addressText);
    if (!named.ok())
        return refuse(StartResult::Refusal::address, named.refusal);
    addresses = std::move(named.addresses);
    return passes(currentSettings().proxyProblem());
}

ExtractResult BatchRun::extract(const Text& addressText) {
    std::vector<Text> addresses;
    ExtractResult result{addressesUsable(addressText, addresses), {}};
    if (result.start.isRefused())
        return result;
    deleteAllRows(); // a new list starts empty
    const RunSettings settings = currentSettings();
    // extract reads the pages on the calling thread and returns them. Nothing is known of the
    // record or the catalogue here.
    result.pages = extractor_->extract(addresses, settings.markers, settings.rowCount, settings.proxy);
    return result;
}

ExtractResult BatchRun::extractPages(const std::vector<Text>& addresses, ListingOfKnown listing) {
    // A run that could not start for its record reads no page either.
    if (const std::optional<Text> refusal = record_->openForList(currentSettings().downloadRecord))
        return {refuse(StartResult::Refusal::record, *refusal), {}};
    ExtractResult result;
    deleteAllRows(); // a new list starts empty
    const RunSettings settings = currentSettings();
    // This thread reads the pages, and waits on the network anyway.
    const ListFinisher finish = catalogue_->prepareList(settings.saveFolder, listing.withCatalogue);
    const KnownTracks known =
        record_->knownTracks(settings, *catalogue_, listing.readAllPages, listing.leaveOutRecorded);
    result.pages = extractor_->extract(addresses, settings.markers, settings.rowCount, settings.proxy, known,
                                       pageGiveUp_, finish, listing.pagePause);
    return result;
}

StartResult BatchRun::extractPagesInBackground(const std::vector<Text>& addresses, ListingOfKnown listing) {
    // This is refused while any listing or run is under way, because the preparation below reads
    // the record and the catalogue on the extractor's thread.
    if (extractor_->running() || phase_ != Phase::idle || shutDown_)
        return StartResult::refused(StartResult::Refusal::busy);
    if (const std::optional<Text> refusal = record_->openForList(currentSettings().downloadRecord))
        return refuse(StartResult::Refusal::record, *refusal);
    deleteAllRows(); // a new list starts empty
    const RunSettings settings = currentSettings();
    // The catalogue is read on the thread that reads the pages: the window never waits for it.
    // Nothing else reads the record or the catalogue's pages meanwhile (start waits, see there).
    ListPreparation prepare = [this, settings, listing] {
        ListPlan plan;
        plan.finish = catalogue_->prepareList(settings.saveFolder, listing.withCatalogue);
        plan.known = record_->knownTracks(settings, *catalogue_, listing.readAllPages, listing.leaveOutRecorded);
        return plan;
    };
    extractor_->extractInBackground(addresses, settings.markers, settings.rowCount, settings.proxy, std::move(prepare),
                                    listing.pagePause);
    // The flag is set once the listing has started. It routes the result to pagesListed and makes
    // start refuse until the listing ends.
    listingInBackground_ = true;
    return StartResult::started();
}

StartResult BatchRun::extractInBackground(const Text& addressText) {
    if (extractor_->running())
        return StartResult::refused(StartResult::Refusal::busy);
    std::vector<Text> addresses;
    if (StartResult refusal = addressesUsable(addressText, addresses); refusal.isRefused())
        return refusal;
    deleteAllRows(); // a new list starts empty
    const RunSettings settings = currentSettings();
    // This listing needs no known tracks. The plan carries only a catalogue finisher, made here on
    // the calling thread.
    extractor_->extractInBackground(addresses, settings.markers, settings.rowCount, settings.proxy,
                                    [finish = catalogue_->finisher(settings.saveFolder)] {
                                        return ListPlan{{}, finish};
                                    });
    return StartResult::started();
}

StartResult BatchRun::start() {
    // A stopped run whose downloads are still going on takes rows again: it is one run.
    const bool idleOrDraining = phase_ == Phase::idle || phase_ == Phase::draining;
    // A start while draining continues the same run, so the ledger is not begun again. Its summary
    // covers both parts, and the analysis flags keep their state.
    if (!idleOrDraining || shutDown_)
        return StartResult::refused(StartResult::Refusal::busy);
    // A list still being made in the background reads the record and the catalogue on its thread.
    if (listingInBackground_)
        return StartResult::refused(StartResult::Refusal::busy);
    if (StartResult refusal = passes(currentSettings().check()); refusal.isRefused())
        return refusal;
    const RunSettings settings = currentSettings();
    const Text text =
        utf8ToCp936("正在加载下载器并缓冲任务,间隔:") + settings.intervalSeconds.text() + utf8ToCp936("秒,开始下载！");
    // The summary counts what this run found already there and what it downloaded.
    if (phase_ == Phase::idle) {
        ledger_->beginRun(settings);
        runDownloadsHere_ = true;
        listeningGivenUp_ = false;
    }
    // takeRecord runs on every start. It marks rows already in the download record as finished and
    // queues their files for analysis before the pacing takes any row.
    if (StartResult refusal = takeRecord(); refusal.isRefused())
        return refusal;
    if (settings.fastMode)
        return begin(std::make_unique<FastPacing>(*context_, profile()), text);
    return begin(std::make_unique<IntervalPacing>(*context_), text);
}

StartResult BatchRun::resolveLinks() {
    // Only links are read, starting from the first row, and the download record is not opened. A
    // failed settings check still emits runEnded, so whoever waits on the run sees it end.
    if (phase_ != Phase::idle || shutDown_)
        return StartResult::refused(StartResult::Refusal::busy);
    if (StartResult refusal = passes(currentSettings().check()); refusal.isRefused()) {
        emit runEnded(summary());
        return refusal;
    }
    cursor_->setIndex(0);
    ledger_->beginLinkRun();
    return begin(std::make_unique<LinkOnlyPacing>(*context_), Text());
}

std::string BatchRun::openLinkExport(const std::string& path) {
    // The export and its connection are made once. Later opens reuse them, so a second open does
    // not keep each link twice.
    if (!linkExport_) {
        linkExport_ = std::make_unique<LinkExport>();
        connect(this, &BatchRun::linkResolved, this,
                [this](qint64 rowId, const MediaLinkRead& read) { linkExport_->keep(rowId, read.url); });
    }
    return linkExport_->open(path);
}

int BatchRun::writeLinkExport(const std::function<void(const std::string& words)>& tell) {
    // Returns 0 when no export has been opened.
    return linkExport_ ? linkExport_->write(tracks_, currentSettings(), tell) : 0;
}

void BatchRun::checkAria2Daemon(const std::string& rpcUrl, const std::string& secret) {
    // Each check replaces the handoff together with its queue and worker. This is allowed only
    // while idle, because Aria2Pacing holds a reference to the current handoff.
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

// This needs a handoff made by checkAria2Daemon. The ledger is begun before the record is opened,
// and rows are taken from the first.
StartResult BatchRun::handOffLinks() {
    if (phase_ != Phase::idle || shutDown_)
        return StartResult::refused(StartResult::Refusal::busy);
    if (!handoff_)
        return StartResult::refused(StartResult::Refusal::noDaemon);
    if (StartResult refusal = passes(currentSettings().check()); refusal.isRefused()) {
        emit runEnded(summary());
        return refusal;
    }
    ledger_->beginHandOff();
    if (StartResult refusal = takeRecord(); refusal.isRefused())
        return refusal;
    cursor_->setIndex(0);
    return begin(std::make_unique<Aria2Pacing>(*context_, *handoff_), Text());
}

StartResult BatchRun::takeRecord() {
    // A record that cannot be opened refuses the whole start before any pacing is made.
    if (const std::optional<Text> refusal = record_->openForRun(currentSettings().downloadRecord))
        return refuse(StartResult::Refusal::record, *refusal);
    if (const std::optional<Text> notice = record_->notice())
        emit message(*notice);
    // Each recorded row counts as found in the ledger and is told as finished. listenTo may then
    // queue its file for analysis.
    record_->completeRecorded(tracks_, [this](int row, int64_t rowId) {
        ledger_->found(*tracks_.record(row));
        emit rowNoted(rowId, RowNote{RowNote::Kind::skipped, utf8ToCp936("已在下载记录中")});
        emit rowFinished(rowId, true);
        listenTo(rowId);
    });
    return StartResult::started();
}

StartResult BatchRun::begin(std::unique_ptr<RowPacing> pacing, const Text& startMessage) {
    // The pacing of the run before goes now that nothing of it is on the stack.
    if (pacing_)
        pacing_.release()->deleteLater();
    // The unique_ptr gives up the old pacing through release; Qt then deletes it later from the
    // event loop.
    pacing_ = std::move(pacing);
    // Its pages belong to the run, as the run's own page does.
    pacing_->setParent(this);
    connect(pacing_.get(), &RowPacing::message, this, &BatchRun::message);
    connect(pacing_.get(), &RowPacing::rowStarted, this, [this](qint64 rowId, const Text& name) {
        ledger_->opened(rowId);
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
    // pacing_->begin may pass the last row at once. passedLastRow then drains and ends the run
    // before begin returns, and an idle phase here means nothing was to be done.
    return phase_ == Phase::idle ? StartResult::nothingToDo() : StartResult::started();
}

bool BatchRun::stop() {
    // Only a run still taking rows is halted and moved to draining; a draining run keeps its
    // downloads going. The return value tells whether anything was under way.
    const bool underWay = phase_ != Phase::idle;
    const bool taking = phase_ == Phase::starting || phase_ == Phase::takingRows;
    if (taking) {
        pacing_->halt();
        setPhase(Phase::draining);
        ledger_->stopped();
    }
    // Listening waits for no one: what is not heard yet stays whole and
    // untagged, and the next run with analysis takes it up.
    if (underWay) {
        listeningGivenUp_ = true;
        analyzer_->giveUp();
    }
    // shownRunning_ makes runningChanged(false) fire once, even when the run already ended by
    // itself and left the indicator on.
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
    // The run ends only from draining, once the dispatcher, the handoff if any, and the analyzer
    // are all empty. Each of their finish signals calls this again, so whichever finishes last
    // ends the run.
    if (phase_ != Phase::draining || dispatcher_->inFlight() > 0 || (handoff_ && handoff_->inFlight() > 0) ||
        analyzer_->inFlight() > 0)
        return;
    // Files downloaded after this point belong to no run, so listenTo stops queueing them.
    runDownloadsHere_ = false;
    setPhase(Phase::idle);
    const RunSummary ended = summary();
    if (const std::optional<Text> problem = ledger_->end(ended, tracks_))
        emit message(*problem);
    emit runEnded(ended);
}

void BatchRun::listenTo(qint64 rowId) {
    const RunSettings settings = currentSettings();
    const int row = tracks_.rowOfId(rowId);
    // Analysis is queued only for files this run downloaded, while analysis is on and not given
    // up, for a row that still exists.
    if (!settings.analyze || !runDownloadsHere_ || listeningGivenUp_ || row < 0 || shutDown_)
        return;
    const TrackRecord& record = *tracks_.record(row);
    const std::filesystem::path path = mediaPathFor(record, settings);
    AnalysisJob job;
    job.rowId = rowId;
    job.folder = path.parent_path();
    job.file = path.filename().string();
    job.media = MediaIdentity{record.total, record.validator};
    job.writeTags = settings.writeTags;
    job.tempoRange = settings.tempoRange;
    // The key notation is set before the job is queued, so the row shows the result in the chosen
    // notation.
    tracks_.setKeyNotation(settings.keyNotation);
    analyzer_->analyse(std::move(job));
}

void BatchRun::takeHeard(const HeardTrack& track) {
    // A cancelled or deleted row changes nothing, but the drain is still checked so a run waiting
    // on the analyzer can end.
    const int row = tracks_.rowOfId(track.rowId);
    if (row >= 0 && !track.cancelled) {
        tracks_.setListening(row, track.bpm, track.key, track.duplicateOf);
        if (!track.problem.empty())
            noteRow(track.rowId, RowNote{RowNote::Kind::info, utf8ToCp936("未能分析节拍调性：" + track.problem)});
        if (!track.tagNote.empty())
            noteRow(track.rowId, RowNote{RowNote::Kind::info, utf8ToCp936(track.tagNote)});
        if (!track.duplicateOf.empty())
            noteRow(track.rowId,
                    RowNote{RowNote::Kind::duplicate, utf8ToCp936("与曲库中已有的文件相同：" + track.duplicateOf)});
        ledger_->heard(track);
        emit rowHeard(track.rowId, track);
    }
    // A program shutting down tells no end of its run.
    if (!shutDown_)
        endWhenDrained();
}

StartResult BatchRun::analyzeFolder(const std::filesystem::path& folder) {
    // Refused while a run or a listing is under way, since the track table is emptied below.
    if (phase_ != Phase::idle || shutDown_ || extractor_->running())
        return StartResult::refused(StartResult::Refusal::busy);
    std::vector<CataloguedTrack> unheard;
    std::string refused;
    // The catalogue is reached through call, which passes it to the lambda. unheard and refused
    // are filled inside, and only one of them is filled.
    catalogue_->catalogue().call(folder.string(), [&](Catalogue& catalogue) {
        // Files put into the folder since its catalogue was made count too.
        if (catalogue.isOpen() && catalogue.takeInNewFiles() >= 0)
            unheard = catalogue.completeUnheard();
        else if (catalogue.isOpen())
            refused = catalogue.error();
        else
            refused = catalogue.error();
    });
    // A catalogue error or a missing folder refuses the analysis, naming the error or else the
    // folder.
    if (!refused.empty() || !std::filesystem::is_directory(folder))
        return refuse(StartResult::Refusal::settings,
                      utf8ToCp936("无法打开文件夹的曲库索引：" + (refused.empty() ? folder.string() : refused)));
    deleteAllRows();
    std::vector<TrackRecord> records;
    for (const CataloguedTrack& track : unheard) {
        TrackRecord record;
        // A track without a name is named by its file name without the extension.
        record.name = track.name.empty() ? utf8ToCp936(std::filesystem::path(track.file).stem().string()) : track.name;
        record.link = utf8ToCp936(track.address);
        record.fileName = utf8ToCp936(track.file);
        record.total = track.size;
        record.validator = track.validator;
        record.state = RowState::complete;
        records.push_back(std::move(record));
    }
    // The table was emptied above, so row i holds unheard[i]; the loop below relies on that when
    // it picks each file.
    tracks_.appendRows(std::move(records));
    RunSettings settings = currentSettings();
    settings.saveFolder = folder;
    settings.playlistFile.clear();
    ledger_->beginRun(settings);
    listeningGivenUp_ = false;
    // Going straight to draining lets endWhenDrained end the run once the analyzer is empty. It
    // ends at once when nothing is unheard.
    setPhase(Phase::draining);
    for (int row = 0; row < tracks_.rowCount(); ++row) {
        const TrackRecord& record = *tracks_.record(row);
        AnalysisJob job;
        job.rowId = record.id;
        job.folder = folder;
        job.file = unheard[static_cast<size_t>(row)].file;
        job.media = MediaIdentity{record.total, record.validator};
        // Bringing a collection up to date is what the tags are for.
        job.writeTags = true;
        job.tempoRange = settings.tempoRange;
        analyzer_->analyse(std::move(job));
    }
    tracks_.setKeyNotation(settings.keyNotation);
    endWhenDrained();
    return phase_ == Phase::idle ? StartResult::nothingToDo() : StartResult::started();
}

void BatchRun::settleLibrary() {
    catalogue_->settle();
}

RunSummary BatchRun::summary() const {
    return ledger_->summary(tracks_);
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
    // Refused while rows are being taken. The cursor moves only when tracks_ returns a row index
    // of 0 or more.
    if (phase_ == Phase::starting || phase_ == Phase::takingRows) {
        emit message(utf8ToCp936("请先停止下载，再重试失败的舞曲。"));
        return;
    }
    if (const int first = tracks_.retryFailedRows(); first >= 0)
        cursor_->setNextRow(first, true);
}

void BatchRun::restoreRows(std::vector<TrackRecord> rows, int32_t currentRow) {
    // The table is emptied through deleteAllRows first, so a run or listing under way stops before
    // the rows are replaced.
    deleteAllRows();
    tracks_.restoreRows(std::move(rows));
    cursor_->restoreTo(currentRow);
}

void BatchRun::deleteRow(int row) {
    // The cursor keeps to its row; a read or a download of the deleted row drops its result.
    tracks_.deleteRow(row);
}

void BatchRun::deleteAllRows() {
    // A run under way stops before its list goes, saying so.
    if (phase_ == Phase::starting || phase_ == Phase::takingRows)
        stop();
    ledger_->forgetFolder();
    // An extraction still on its way goes with the list it was filling: its
    // thread stops soon and what it found is dropped.
    extractor_->abandon();
    tracks_.deleteAllRows();
    cursor_->setNextRow(0, true);
}

} // namespace zd
