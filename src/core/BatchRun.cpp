#include "core/BatchRun.h"

#include "core/QtText.h"
#include "core/TrackPage.h"
#include "document/PageDocument.h"
#include "download/MediaLink.h"
#include "download/SchedulerRules.h"
#include "extract/AddressPattern.h"
#include "extract/CategoryExtraction.h"
#include "extract/RowStates.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unistd.h>

namespace zd {
namespace {

constexpr int32_t pollPeriodMs = 2000;
// The fast mode looks for the link as often as a page can show it.
constexpr int32_t fastPollPeriodMs = 200;
constexpr int32_t pauseBeforeDownloadMs = 300;
constexpr int32_t pauseAfterFirstRowMs = 1000;

} // namespace

void BatchRun::prepareProcess() {
    if (geteuid() == 0) {
        // The browser runs without its sandbox then: the user should know.
        std::fputs("zarvo-dl: running as root: the built-in browser runs without its sandbox\n", stderr);
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // The pages have no view, so the browser counts them as in the background
    // and holds their script timers to one wake-up a second: a track page
    // that shows its link after a tenth of a second would take a whole one.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag : {"--disable-background-timer-throttling", "--disable-renderer-backgrounding"})
        if (!flags.contains(flag))
            flags += (flags.isEmpty() ? "" : " ") + QByteArray(flag);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral("zarvo-dl"));
}

BatchRun::BatchRun(QObject* parent)
    : QObject(parent), 苇歌时钟(new PeriodTimer(QStringLiteral("苇歌时钟"), this)),
      时钟5(new PeriodTimer(QStringLiteral("时钟5"), this)), 时钟3(new PeriodTimer(QStringLiteral("时钟3"), this)),
      // A profile of its own, so that the user agent can change without
      // touching the default profile; the page belongs to no view, so no
      // window has to draw it.
      profile_(new QWebEngineProfile(this)), page_(new TrackPage(profile_, this)),
      linkReader_(new MediaLinkReader(profile_, this)) {
    settings_.saveFolder = fromQString(defaultSaveFolder());
    // A list restored from an earlier session is opened as a tablet too.
    profile_->setHttpUserAgent(toQString(tabletUserAgent));
    connect(&threads_, &DownloadThreads::progressed, this, &BatchRun::applyProgress);
    connect(&threads_, &DownloadThreads::noticed, this, &BatchRun::applyNotice);
    connect(&threads_, &DownloadThreads::identified, this, &BatchRun::applyIdentity);
    connect(&threads_, &DownloadThreads::finished, this, &BatchRun::applyOutcome);
    connect(时钟3, &PeriodTimer::fired, this, &BatchRun::onSchedulerTick);
    connect(时钟5, &PeriodTimer::fired, this, &BatchRun::onWatchdogTick);
    connect(苇歌时钟, &PeriodTimer::fired, this, &BatchRun::onPollTick);
}

BatchRun::~BatchRun() {
    shutdown();
    // The pages go before their profile.
    delete linkReader_;
    delete page_;
    delete profile_;
}

void BatchRun::shutdown() {
    shutDown_ = true;
    cancelExtraction();
    threads_.cancelAll();
}

void BatchRun::startNewList() {
    profile_->setHttpUserAgent(toQString(tabletUserAgent));
    // The new list starts from its first row, as after deleting every row.
    deleteAllRows();
}

std::optional<std::vector<Text>> BatchRun::addressesOf(const Text& addressText) {
    if (compareText(addressText, "1") == 0) {
        emit message(utf8ToCp936("请选择需要提取的文本路径！"));
        return std::nullopt;
    }
    const AddressExpansion expansion = expandAddressPattern(cp936ToUtf8(addressText));
    if (!expansion.ok) {
        emit message(utf8ToCp936("分类页面地址有误：" + expansion.error));
        return std::nullopt;
    }
    std::vector<Text> addresses;
    for (const std::string& address : expansion.addresses)
        addresses.push_back(utf8ToCp936(address));
    return addresses;
}

std::vector<BatchRun::PageResult> BatchRun::extract(const Text& addressText) {
    startNewList();
    const std::optional<std::vector<Text>> addresses = addressesOf(addressText);
    if (!addresses)
        return {};
    const RunSettings settings = currentSettings();
    std::vector<PageResult> results =
        appendPages(*addresses, fetchPages(*addresses, settings.markers, settings.rowCountText, nullptr));
    reportRefusedPages(results);
    return results;
}

std::vector<BatchRun::PageResult> BatchRun::extractPages(const std::vector<Text>& addresses) {
    startNewList();
    const RunSettings settings = currentSettings();
    return appendPages(addresses, fetchPages(addresses, settings.markers, settings.rowCountText, nullptr));
}

bool BatchRun::extractInBackground(const Text& addressText) {
    if (extraction_)
        return false;
    startNewList();
    const std::optional<std::vector<Text>> addresses = addressesOf(addressText);
    if (!addresses)
        return false;
    const RunSettings settings = currentSettings();
    extraction_ = std::make_unique<Extraction>();
    extraction_->generation = ++extractions_;
    extraction_->addresses = *addresses;
    // The thread reaches back only through the extraction's own fields, read
    // here once it is joined, and a wake-up by name; shutdown joins it first.
    Extraction& extraction = *extraction_;
    extraction.thread = std::thread([this, &extraction, markers = settings.markers, rows = settings.rowCountText] {
        extraction.listed =
            listPages(extraction.addresses, fetchPages(extraction.addresses, markers, rows, &extraction.cancel));
        QMetaObject::invokeMethod(this, "deliverExtraction", Qt::QueuedConnection,
                                  Q_ARG(quint64, extraction.generation));
    });
    emit extractionRunning(true);
    return true;
}

void BatchRun::deliverExtraction(quint64 generation) {
    if (!extraction_ || extraction_->generation != generation)
        return;
    Extraction& extraction = *extraction_;
    if (extraction.thread.joinable())
        extraction.thread.join();
    if (extraction.cancel.load()) {
        extraction_.reset();
        emit extractionRunning(false);
        return;
    }
    // A long list goes in a few thousand rows per turn of the event loop, so
    // that the window goes on answering while the view takes them in.
    constexpr size_t rowsPerTurn = 4000;
    std::vector<TrackRecord>& records = extraction.listed.records;
    const size_t end = std::min(records.size(), extraction.applied + rowsPerTurn);
    tracks_.appendRows({std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(extraction.applied)),
                        std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(end))});
    extraction.applied = end;
    if (end < records.size()) {
        QMetaObject::invokeMethod(this, "deliverExtraction", Qt::QueuedConnection, Q_ARG(quint64, generation));
        return;
    }
    const std::unique_ptr<Extraction> done = std::move(extraction_);
    emit extractionRunning(false);
    reportRefusedPages(done->listed.results);
    emit extracted(done->listed.results);
}

void BatchRun::reportRefusedPages(const std::vector<PageResult>& results) {
    for (const PageResult& result : results)
        if (!result.refusal.empty())
            emit message(result.address + utf8ToCp936("：") + result.refusal);
}

void BatchRun::cancelExtraction() {
    if (!extraction_)
        return;
    extraction_->cancel.store(true);
    if (extraction_->thread.joinable())
        extraction_->thread.join();
    extraction_.reset();
}

std::vector<CategoryPage> BatchRun::fetchPages(const std::vector<Text>& addresses, const ExtractionMarkers& markers,
                                               const Text& rowCountText, const std::atomic<bool>* cancel) {
    std::vector<CategoryPage> pages;
    for (const Text& address : addresses) {
        if (cancel && cancel->load())
            break;
        pages.push_back(fetchCategoryPage(address, markers, rowCountText, cancel));
    }
    return pages;
}

BatchRun::ListedPages BatchRun::listPages(const std::vector<Text>& addresses, const std::vector<CategoryPage>& pages) {
    ListedPages listed;
    std::set<Text> earlierLinks; // links of the pages before the current one
    int32_t number = 0;
    for (size_t i = 0; i < pages.size() && i < addresses.size(); ++i) {
        const Text& address = addresses[i];
        const CategoryPage& page = pages[i];
        const Text siteRoot = siteRootOf(address);
        PageResult result{address, page.httpStatus, static_cast<int>(page.rows.size()), 0, page.refusal};
        std::set<Text> links;
        for (const TrackRow& row : page.rows) {
            if (earlierLinks.count(row.link))
                continue;
            links.insert(row.link);
            TrackRecord record;
            record.number = numberToText(++number);
            record.name = row.name;
            record.link = row.link;
            record.state = row.state;
            record.siteRoot = siteRoot;
            listed.records.push_back(std::move(record));
            ++result.rows;
        }
        earlierLinks.insert(links.begin(), links.end());
        listed.results.push_back(result);
    }
    return listed;
}

std::vector<BatchRun::PageResult> BatchRun::appendPages(const std::vector<Text>& addresses,
                                                        const std::vector<CategoryPage>& pages) {
    ListedPages listed = listPages(addresses, pages);
    tracks_.appendRows(std::move(listed.records));
    return listed.results;
}

void BatchRun::startCurrentRow() {
    const int row = runState_.currentRow;
    const int64_t rowId = tracks_.rowId(row);
    const Text link = tracks_.cellText(row, TrackTable::linkColumn);
    // A link that leaves the web (file:, javascript:, data: …) never reaches the browser.
    const bool refused = !link.empty() && !isWebAddress(link);
    previousPage_ = page_->url().toString();
    // A row without a link shows an empty page, so the poll cannot take the
    // previous track's link for this one.
    requestedPage_ = link.empty() || refused ? TrackPage::blankPage().toString() : toQString(link);
    page_->load(QUrl(requestedPage_));
    runState_.currentRowFresh = false;
    emit rowStarted(rowId, tracks_.cellText(row, TrackTable::nameColumn));
    if (refused) {
        refuseCurrentRow(rowId);
        return;
    }
    苇歌时钟->setPeriod(fastTaking_ ? fastPollPeriodMs : pollPeriodMs);
}

void BatchRun::refuseCurrentRow(int64_t rowId) {
    苇歌时钟->setPeriod(0);
    emit rowNoted(rowId, RowNote{RowNote::Kind::failed, utf8ToCp936("链接不是网页地址")});
    if (resolveOnly_) {
        tracks_.setCellText(tracks_.rowOfId(rowId), TrackTable::stateColumn, rowState::failed);
        emit linkResolved(rowId, Text());
        // On a turn of its own, so that a long run of such rows is no deep recursion.
        QTimer::singleShot(0, this, [this, rowId] {
            if (resolveOnly_ && tracks_.rowId(runState_.currentRow) == rowId)
                moveToNextResolvedRow();
        });
        return;
    }
    finishRow(rowId, false);
    if (fastTaking_ && acquiring_) {
        // The next row is taken on a turn of its own, for the same reason.
        acquiring_ = false;
        时钟3->setPeriod(0);
        QTimer::singleShot(0, this, [this] { advanceFast(); });
    }
}

bool BatchRun::settingsUsable() {
    const RunSettings settings = currentSettings();
    if (!isUsableSecondsSetting(settings.intervalSeconds)) {
        emit message(utf8ToCp936("下载间隔须为 1 到 86400 秒的整数。"));
        return false;
    }
    if (settings.watchdog && !isUsableSecondsSetting(settings.watchdogSeconds)) {
        emit message(utf8ToCp936("下载错误检测的时间须为 1 到 86400 秒的整数。"));
        return false;
    }
    return true;
}

void BatchRun::start() {
    const Text interval = currentSettings().intervalSeconds;
    const Text text = utf8ToCp936("正在加载下载器并缓冲任务,间隔:") + interval + utf8ToCp936("秒,开始下载！");
    if (startPending_ || fastTaking_ || !settingsUsable())
        return;
    if (currentSettings().fastMode) {
        startFast(text);
        return;
    }
    if (runState_.currentRow == 0 || runState_.currentRowFresh) {
        startCurrentRow();
        // The first page gets a moment to load before the message and the
        // scheduler; the window goes on meanwhile.
        startPending_ = true;
        emit runningChanged(true);
        QTimer::singleShot(pauseAfterFirstRowMs, this, [this, text] {
            startPending_ = false;
            emit message(text);
            时钟3->setPeriod(secondsToMilliseconds(currentSettings().intervalSeconds));
        });
    } else if (runState_.currentRow > 0) {
        // Resuming: the next tick moves on from the row the run stopped on.
        时钟3->setPeriod(secondsToMilliseconds(interval));
        emit message(text);
        emit runningChanged(true);
    }
}

void BatchRun::resolveLinks() {
    if (!settingsUsable()) {
        emit runEnded();
        return;
    }
    resolveOnly_ = true;
    runState_.currentRow = 0;
    emit runningChanged(true);
    if (tracks_.rowCount() == 0) {
        emit runEnded();
        return;
    }
    startCurrentRow();
    时钟3->setPeriod(secondsToMilliseconds(currentSettings().intervalSeconds));
}

void BatchRun::moveToNextResolvedRow() {
    runState_.currentRow = runState_.currentRow + 1;
    if (runState_.currentRow >= tracks_.rowCount()) {
        时钟3->setPeriod(0);
        苇歌时钟->setPeriod(0);
        emit runEnded();
        return;
    }
    // The next row gets a whole interval of its own.
    const int32_t interval = 时钟3->period();
    时钟3->setPeriod(0);
    时钟3->setPeriod(interval);
    startCurrentRow();
}

void BatchRun::stop() {
    时钟3->setPeriod(0);
    fastTaking_ = false;
    emit runningChanged(false);
    emit message(utf8ToCp936("等待下载完当前舞曲后就会停止下载了."));
}

void BatchRun::onSchedulerTick() {
    if (fastTaking_) {
        // The row has had its interval to show a link.
        if (acquiring_)
            passAcquiringRow();
        return;
    }
    const int32_t row = runState_.currentRow;
    const SchedulerStep step =
        schedulerTick(tracks_.cellText(row, TrackTable::stateColumn), row, tracks_.rowCount(), [this](int32_t next) {
            return compareText(tracks_.cellText(next, TrackTable::stateColumn), rowState::finished) == 0;
        });
    if (step.wait)
        return;
    runState_.currentRow = step.currentRow;
    if (step.stop) {
        时钟3->setPeriod(0);
        emit runEnded();
    } else {
        startCurrentRow();
    }
}

void BatchRun::setWatchdog(bool ticked) {
    const Text seconds = currentSettings().watchdogSeconds;
    if (ticked && !isUsableSecondsSetting(seconds)) {
        // A period of 0 would watch nothing: say so instead of seeming to watch.
        emit message(utf8ToCp936("下载错误检测的时间须为 1 到 86400 秒的整数。"));
        ticked = false;
    }
    时钟5->setPeriod(ticked ? secondsToMilliseconds(seconds) : 0);
    watchedBytes_.clear();
}

void BatchRun::onWatchdogTick() {
    // Every running download is watched on its own: only one that received
    // nothing since the previous tick is failed.
    std::map<int64_t, int64_t> seen;
    for (const int64_t rowId : threads_.runningRows()) {
        const std::optional<int64_t> bytes = threads_.bytesReceived(rowId);
        const int row = tracks_.rowOfId(rowId);
        if (!bytes || row < 0)
            continue;
        seen[rowId] = *bytes;
        const auto previous = watchedBytes_.find(rowId);
        const std::optional<int64_t> before =
            previous == watchedBytes_.end() ? std::nullopt : std::optional<int64_t>(previous->second);
        if (watchdogTrips(tracks_.cellText(row, TrackTable::stateColumn), *bytes, before)) {
            tracks_.setCellText(row, TrackTable::stateColumn, rowState::failed);
            threads_.cancel(rowId);
        }
    }
    watchedBytes_ = std::move(seen);
}

void BatchRun::onPollTick() {
    // A read still on its way: this tick leaves it alone, so ticks never overlap.
    if (pollInFlight_)
        return;
    PageDocument document;
    document.bindToPage(page_);
    pollInFlight_ = true;
    // At exit this run goes before the browser; an answer still on its way
    // then finds nothing to do.
    QPointer<BatchRun> self(this);
    document.readInnerHtml(
        mediaElementName, PageDocument::lookupByName, [this, self](const PageDocument::ElementRead& read) {
            if (!self)
                return;
            pollInFlight_ = false;
            if (read.innerHtml.empty())
                return;
            // The previous row's page may still be showing while the new one loads.
            if (read.documentUrl == previousPage_ && read.documentUrl != requestedPage_)
                return;
            苇歌时钟->setPeriod(0);
            runState_.mediaUrl = mediaLinkOf(read.innerHtml);
            // The download belongs to the row whose page showed the link,
            // whatever row is current when the pause ends.
            const int64_t rowId = tracks_.rowId(runState_.currentRow);
            // The fast mode has no pause to keep: it starts at once.
            QTimer::singleShot(fastTaking_ ? 0 : pauseBeforeDownloadMs, this,
                               [this, rowId, url = runState_.mediaUrl] { startDownload(rowId, url); });
        });
}

void BatchRun::startDownload(int64_t rowId, const Text& mediaUrl) {
    const int row = tracks_.rowOfId(rowId);
    const TrackRecord* record = tracks_.record(row);
    if (!record)
        return;
    if (resolveOnly_) {
        const bool usable = compareText(mediaUrl, cutFailed) == 0 || isWebAddress(mediaUrl);
        if (!usable) {
            tracks_.setCellText(row, TrackTable::stateColumn, rowState::failed);
            emit rowNoted(rowId, RowNote{RowNote::Kind::failed, utf8ToCp936("媒体链接不是网页地址")});
        }
        emit linkResolved(record->id, usable ? mediaUrl : Text());
        // The tick may have passed the row during the pause: it has moved on already.
        if (row == runState_.currentRow)
            moveToNextResolvedRow();
        return;
    }
    if (compareText(mediaUrl, cutFailed) == 0) {
        tracks_.setCellText(row, TrackTable::stateColumn, rowState::failed);
        emit rowFinished(rowId, false);
    } else {
        startJob(row, mediaUrl, false);
    }
    if (fastTaking_ && row == runState_.currentRow) {
        acquiring_ = false;
        advanceFast();
    }
}

void BatchRun::startJob(int row, const Text& mediaUrl, bool freshLink) {
    if (shutDown_)
        return;
    const TrackRecord& record = *tracks_.record(row);
    // A row has one download at a time.
    if (threads_.isRunning(record.id))
        return;
    if (!isWebAddress(mediaUrl)) {
        emit rowNoted(record.id, RowNote{RowNote::Kind::failed, utf8ToCp936("媒体链接不是网页地址")});
        finishRow(record.id, false);
        return;
    }
    const RunSettings settings = currentSettings();
    DownloadJob job;
    job.mediaUrl = mediaUrl;
    job.referer = record.siteRoot;
    job.trackName = record.name;
    job.fileName = record.fileName;
    job.folder = settings.saveFolder;
    job.skipExisting = settings.skipExisting;
    job.known = MediaIdentity{record.total, record.validator};
    job.freshLink = freshLink;
    if (threads_.targetInUse(job)) {
        // Whatever the names, two downloads never write one file.
        emit rowNoted(record.id, RowNote{RowNote::Kind::failed, utf8ToCp936("另一首舞曲正在写入同一个文件")});
        finishRow(record.id, false);
        return;
    }
    activeRows_.insert(record.id);
    threads_.start(record.id, std::move(job));
}

void BatchRun::applyProgress(qint64 rowId, const ProgressView& view) {
    // Only the outcome says a track is complete: it comes once the file is in place.
    const int row = tracks_.rowOfId(rowId);
    if (row >= 0) {
        tracks_.setCellText(row, TrackTable::stateColumn, rowState::downloading);
        tracks_.setTransfer(row, view.received, view.total, view.bytesPerSecond);
    }
    emit progressed(rowId, view);
}

void BatchRun::applyNotice(qint64 rowId, const Text& notice) {
    // A row between attempts is still downloading: the scheduler waits for it.
    const int row = tracks_.rowOfId(rowId);
    if (row < 0)
        return;
    tracks_.setCellText(row, TrackTable::stateColumn, rowState::downloading);
    emit rowNoted(rowId, RowNote{RowNote::Kind::retry, notice});
}

void BatchRun::applyIdentity(qint64 rowId, const MediaIdentity& identity) {
    tracks_.setIdentity(tracks_.rowOfId(rowId), identity.total, identity.validator);
}

void BatchRun::applyOutcome(qint64 rowId, const DownloadOutcome& outcome) {
    const int row = tracks_.rowOfId(rowId);
    if (row < 0) {
        activeRows_.erase(rowId);
        advanceFast();
        return;
    }
    if (!outcome.note.empty())
        emit rowNoted(rowId, RowNote{RowNote::Kind::info, outcome.note});
    if (outcome.wantsFreshLink) {
        readFreshLink(rowId, outcome.reason);
        return;
    }
    if (outcome.skipped)
        emit rowNoted(rowId,
                      RowNote{RowNote::Kind::skipped, utf8ToCp936("文件已存在且大小相同，跳过：") + outcome.fileName});
    else if (!outcome.ok)
        emit rowNoted(rowId, RowNote{RowNote::Kind::failed, outcome.reason});
    finishRow(rowId, outcome.ok);
}

void BatchRun::finishRow(qint64 rowId, bool ok) {
    activeRows_.erase(rowId);
    const int row = tracks_.rowOfId(rowId);
    if (row >= 0) {
        tracks_.setCellText(row, TrackTable::stateColumn, ok ? rowState::finished : rowState::failed);
        emit rowFinished(rowId, ok);
    }
    advanceFast();
}

void BatchRun::readFreshLink(qint64 rowId, const Text& reason) {
    const int row = tracks_.rowOfId(rowId);
    tracks_.setCellText(row, TrackTable::stateColumn, rowState::downloading);
    emit rowNoted(rowId, RowNote{RowNote::Kind::freshLink, reason + utf8ToCp936("，重新打开舞曲页面获取新的链接")});
    // The page gets as long as a row gets for its link, and never less than 15 s.
    const int32_t timeoutMs = std::max(secondsToMilliseconds(currentSettings().intervalSeconds), 15000);
    ++freshLinkReads_;
    linkReader_->read(tracks_.cellText(row, TrackTable::linkColumn), timeoutMs, [this, rowId, reason](const Text& url) {
        --freshLinkReads_;
        const int at = tracks_.rowOfId(rowId);
        if (at < 0) {
            activeRows_.erase(rowId);
            advanceFast();
            return;
        }
        if (url.empty()) {
            emit rowNoted(rowId, RowNote{RowNote::Kind::failed, reason});
            finishRow(rowId, false);
            return;
        }
        startJob(at, url, true);
    });
}

void BatchRun::retryFailedRows() {
    if (takingRows()) {
        emit message(utf8ToCp936("请先停止下载，再重试失败的舞曲。"));
        return;
    }
    int first = -1;
    for (int row = 0; row < tracks_.rowCount(); ++row) {
        if (compareText(tracks_.cellText(row, TrackTable::stateColumn), rowState::failed) != 0)
            continue;
        tracks_.setCellText(row, TrackTable::stateColumn, rowState::waiting);
        if (first < 0)
            first = row;
    }
    if (first < 0)
        return;
    runState_.currentRow = first;
    runState_.currentRowFresh = true;
}

void BatchRun::restoreRows(std::vector<TrackRecord> rows, int32_t currentRow) {
    deleteAllRows();
    for (TrackRecord& record : rows) {
        // The download was cut off with the program: its partial file continues.
        if (compareText(record.state, rowState::downloading) == 0)
            record.state = rowState::waiting;
        record.received = 0;
        record.bytesPerSecond = 0;
        tracks_.appendRow(std::move(record));
    }
    runState_.currentRow = std::clamp(currentRow, 0, tracks_.rowCount());
    runState_.currentRowFresh =
        compareText(tracks_.cellText(runState_.currentRow, TrackTable::stateColumn), rowState::waiting) == 0;
}

void BatchRun::deleteRow(int row) {
    tracks_.deleteRow(row);
}

void BatchRun::deleteAllRows() {
    // An extraction still on its way goes with the list it was filling: its
    // thread stops soon and what it found is dropped.
    if (extraction_)
        extraction_->cancel.store(true);
    tracks_.deleteAllRows();
    prefetched_.clear();
    runState_.currentRow = 0;
}

} // namespace zd
