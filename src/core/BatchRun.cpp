#include "core/BatchRun.h"

#include "core/Aria2Pacing.h"
#include "core/BrowserProfile.h"
#include "core/BrowserProxy.h"
#include "core/FastPacing.h"
#include "core/IntervalPacing.h"
#include "core/LinkOnlyPacing.h"
#include "core/QtText.h"
#include "extract/RowStates.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <QCoreApplication>
#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace zd {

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
      // touching the default profile; the pages belong to no view, so no
      // window has to draw them.
      profile_(new BrowserProfile([this] { return currentSettings().proxy; }, this)),
      cursor_(new RowCursor(tracks_, runState_, this)), extractor_(new CategoryExtractor(tracks_, this)),
      mainReader_(new TrackPageReader(profile_, 苇歌时钟, this)),
      dispatcher_(new DownloadDispatcher(
          tracks_, [this] { return currentSettings(); }, profile_, 时钟5, this)) {
    settings_.saveFolder = fromQString(defaultSaveFolder());
    runState_.currentRowFresh = true;
    // A list restored from an earlier session is opened as a tablet too.
    profile_->setHttpUserAgent(toQString(tabletUserAgent));
    context_ = std::make_unique<RunContext>(RunContext{tracks_, runState_, *cursor_, *dispatcher_, *mainReader_, *时钟3,
                                                       [this] { return currentSettings(); }});
    connect(extractor_, &CategoryExtractor::runningChanged, this, &BatchRun::extractionRunning);
    connect(extractor_, &CategoryExtractor::message, this, &BatchRun::message);
    connect(extractor_, &CategoryExtractor::extracted, this, [this](const std::vector<PageResult>& pages) {
        reportPages(pages);
        emit extracted(pages);
    });
    connect(dispatcher_, &DownloadDispatcher::progressed, this, &BatchRun::progressed);
    connect(dispatcher_, &DownloadDispatcher::rowNoted, this, &BatchRun::noteRow);
    connect(dispatcher_, &DownloadDispatcher::rowFinished, this, [this](qint64 rowId, bool ok, bool rowExists) {
        const int row = tracks_.rowOfId(rowId);
        if (ok && rowExists && record_.isOpen() && !record_.add(tracks_.cellText(row, TrackTable::linkColumn)))
            emit rowNoted(rowId, RowNote{RowNote::Kind::info, utf8ToCp936("无法写入下载记录：" + record_.error())});
        if (rowExists)
            emit rowFinished(rowId, ok);
        endWhenDrained();
    });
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
}

void BatchRun::noteRow(qint64 rowId, const RowNote& note) {
    if (note.kind == RowNote::Kind::skipped)
        skippedRows_.insert(rowId);
    emit rowNoted(rowId, note);
}

bool BatchRun::settingsUsable() {
    return passes(currentSettings().check());
}

bool BatchRun::proxyUsable() {
    return passes(currentSettings().proxyProblem());
}

bool BatchRun::passes(const std::optional<SettingsProblem>& problem) {
    if (problem)
        emit message(problem->words);
    return !problem;
}

void BatchRun::stopForNewList() {
    if (phase_ == Phase::starting || phase_ == Phase::takingRows)
        stop();
}

void BatchRun::startNewList() {
    stopForNewList();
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
        if (!page.refusal.empty())
            continue;
        if (!page.fetched())
            emit message(page.address +
                         utf8ToCp936(page.httpStatus
                                         ? "：无法读取分类页面（HTTP " + std::to_string(page.httpStatus) + "）"
                                     : throughProxy ? "：无法读取分类页面（没有回应：代理无法连接，或没有转发请求）"
                                                    : "：无法读取分类页面（没有回应）"));
        else if (page.found == 0)
            emit message(page.address + utf8ToCp936("：分类页面上没有舞曲"));
    }
}

std::vector<PageResult> BatchRun::extract(const Text& addressText) {
    const std::optional<std::vector<Text>> addresses = extractor_->addressesOf(addressText);
    if (!addresses || !proxyUsable())
        return {};
    startNewList();
    const RunSettings settings = currentSettings();
    std::vector<PageResult> pages =
        extractor_->extract(*addresses, settings.markers, settings.rowCount, settings.proxy);
    reportPages(pages);
    return pages;
}

std::vector<PageResult> BatchRun::extractPages(const std::vector<Text>& addresses) {
    startNewList();
    const RunSettings settings = currentSettings();
    return extractor_->extract(addresses, settings.markers, settings.rowCount, settings.proxy);
}

bool BatchRun::extractInBackground(const Text& addressText) {
    if (extractor_->running())
        return false;
    const std::optional<std::vector<Text>> addresses = extractor_->addressesOf(addressText);
    if (!addresses || !proxyUsable())
        return false;
    startNewList();
    const RunSettings settings = currentSettings();
    return extractor_->extractInBackground(*addresses, settings.markers, settings.rowCount, settings.proxy);
}

void BatchRun::start() {
    // A stopped run whose downloads are still going on takes rows again: it is one run.
    const bool idleOrDraining = phase_ == Phase::idle || phase_ == Phase::draining;
    if (!idleOrDraining || shutDown_ || !settingsUsable())
        return;
    const RunSettings settings = currentSettings();
    const Text text =
        utf8ToCp936("正在加载下载器并缓冲任务,间隔:") + settings.intervalSeconds.text() + utf8ToCp936("秒,开始下载！");
    // The summary counts what this run found already there.
    if (phase_ == Phase::idle)
        skippedRows_.clear();
    if (!takeRecord())
        return;
    if (settings.fastMode)
        begin(std::make_unique<FastPacing>(*context_, profile_), text);
    else
        begin(std::make_unique<IntervalPacing>(*context_), text);
}

void BatchRun::resolveLinks() {
    if (phase_ != Phase::idle || shutDown_)
        return;
    if (!settingsUsable()) {
        emit runEnded(summary());
        return;
    }
    cursor_->setIndex(0);
    begin(std::make_unique<LinkOnlyPacing>(*context_), Text());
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

void BatchRun::handOffLinks() {
    if (phase_ != Phase::idle || shutDown_ || !handoff_)
        return;
    if (!settingsUsable()) {
        emit runEnded(summary());
        return;
    }
    skippedRows_.clear();
    if (!takeRecord())
        return;
    cursor_->setIndex(0);
    begin(std::make_unique<Aria2Pacing>(*context_, *handoff_), Text());
}

bool BatchRun::takeRecord() {
    const Text path = currentSettings().downloadRecord;
    if (path.empty()) {
        record_.close();
        return true;
    }
    if (!record_.open(cp936ToUtf8(path))) {
        // Left as it is: a record that cannot be read is never written over.
        emit message(utf8ToCp936("下载记录无法读取，未开始下载：" + record_.error()));
        return false;
    }
    if (!record_.notice().empty())
        emit message(utf8ToCp936("下载记录中有损坏的行，已略过：" + record_.notice()));
    // A track in the record is downloaded already, wherever its file went.
    for (int row = 0; row < tracks_.rowCount(); ++row) {
        if (!record_.contains(tracks_.cellText(row, TrackTable::linkColumn)) ||
            tracks_.cellText(row, TrackTable::stateColumn) == rowState::finished)
            continue;
        const int64_t rowId = tracks_.rowId(row);
        tracks_.setCellText(row, TrackTable::stateColumn, rowState::finished);
        emit rowNoted(rowId, RowNote{RowNote::Kind::skipped, utf8ToCp936("已在下载记录中")});
        skippedRows_.insert(rowId);
        emit rowFinished(rowId, true);
    }
    return true;
}

void BatchRun::begin(std::unique_ptr<RowPacing> pacing, const Text& startMessage) {
    // The pacing of the run before goes now that nothing of it is on the stack.
    if (pacing_)
        pacing_.release()->deleteLater();
    pacing_ = std::move(pacing);
    // Its pages belong to the run, as the run's own page does.
    pacing_->setParent(this);
    connect(pacing_.get(), &RowPacing::message, this, &BatchRun::message);
    connect(pacing_.get(), &RowPacing::rowStarted, this, &BatchRun::rowStarted);
    connect(pacing_.get(), &RowPacing::linkResolved, this, &BatchRun::linkResolved);
    connect(pacing_.get(), &RowPacing::linkReadAhead, this, &BatchRun::linkReadAhead);
    connect(pacing_.get(), &RowPacing::passedLastRow, this, [this] {
        setPhase(Phase::draining);
        endWhenDrained();
    });
    setPhase(Phase::takingRows);
    pacing_->begin(startMessage);
}

void BatchRun::stop() {
    const bool taking = phase_ == Phase::starting || phase_ == Phase::takingRows;
    if (taking) {
        pacing_->halt();
        setPhase(Phase::draining);
    }
    if (shownRunning_) {
        shownRunning_ = false;
        emit runningChanged(false);
    }
    emit message(utf8ToCp936("等待下载完当前舞曲后就会停止下载了."));
    if (taking)
        endWhenDrained();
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
    emit runEnded(summary());
}

RunSummary BatchRun::summary() const {
    RunSummary s;
    s.rows = tracks_.rowCount();
    for (int row = 0; row < tracks_.rowCount(); ++row) {
        const Text state = tracks_.cellText(row, TrackTable::stateColumn);
        if (state == rowState::finished) {
            ++s.complete;
            s.skipped += skippedRows_.count(tracks_.rowId(row)) ? 1 : 0;
        } else if (state == rowState::failed) {
            ++s.failed;
        } else if (state == rowState::handedOff) {
            ++s.handedOff;
        } else {
            ++s.passed;
        }
    }
    return s;
}

void BatchRun::setWatchdog(bool ticked) {
    const RunSettings settings = currentSettings();
    // A period of 0 would watch nothing: say so instead of seeming to watch.
    if (ticked && !passes(settings.watchdogProblem()))
        ticked = false;
    dispatcher_->setWatchdog(ticked, settings.watchdogSeconds.milliseconds());
}

void BatchRun::retryFailedRows() {
    if (phase_ == Phase::starting || phase_ == Phase::takingRows) {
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
    cursor_->setIndex(first);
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
    }
    // Kept names stay; a list from before they were kept, or edited by hand, gets them anew.
    giveFileNames(rows);
    tracks_.appendRows(std::move(rows));
    // Rows that were downloading behind the kept row (several at once) wait
    // again: the next run starts from the first of them.
    int row = std::clamp(currentRow, 0, tracks_.rowCount());
    for (int earlier = 0; earlier < row; ++earlier)
        if (compareText(tracks_.cellText(earlier, TrackTable::stateColumn), rowState::waiting) == 0) {
            row = earlier;
            break;
        }
    cursor_->setIndex(row);
    runState_.currentRowFresh = compareText(tracks_.cellText(row, TrackTable::stateColumn), rowState::waiting) == 0;
}

void BatchRun::deleteRow(int row) {
    // The cursor keeps to its row; a read or a download of the deleted row drops its result.
    tracks_.deleteRow(row);
}

void BatchRun::deleteAllRows() {
    stopForNewList();
    // An extraction still on its way goes with the list it was filling: its
    // thread stops soon and what it found is dropped.
    extractor_->abandon();
    tracks_.deleteAllRows();
    cursor_->setIndex(0);
    runState_.currentRowFresh = true;
}

} // namespace zd
