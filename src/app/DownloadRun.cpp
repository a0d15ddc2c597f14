#include "app/DownloadRun.h"

#include "app/InfoBox.h"
#include "app/MainWindow.h"
#include "app/PeriodTimer.h"
#include "app/QtText.h"
#include "app/RunState.h"
#include "app/TrackList.h"
#include "document/PageDocument.h"
#include "download/MediaLink.h"
#include "download/SchedulerRules.h"
#include "extract/RowStates.h"
#include "text/Codec.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QWebEngineView>

namespace zd {
namespace {

constexpr int32_t pollPeriodMs = 2000;
constexpr int32_t pauseBeforeDownloadMs = 300;
constexpr int32_t pauseAfterFirstRowMs = 1000;

} // namespace

DownloadRun::DownloadRun(MainWindow& window, RunState& runState, QObject* parent)
    : QObject(parent), window_(window), runState_(runState) {
    connect(&threads_, &DownloadThreads::progressed, this, &DownloadRun::applyProgress);
    connect(&threads_, &DownloadThreads::finished, this, &DownloadRun::applyOutcome);
}

DownloadRun::~DownloadRun() {
    shutdown();
}

Text DownloadRun::rowText(int row, int column) const {
    return window_.超级列表框1->cellText(row, column);
}

void DownloadRun::setRowState(int row, const Text& state) {
    window_.超级列表框1->setCellText(row, TrackList::stateColumn, state);
}

void DownloadRun::startCurrentRow() {
    const int row = runState_.currentRow;
    const Text link = rowText(row, TrackList::linkColumn);
    previousPage_ = window_.互联网浏览器1->url().toString();
    // A row without a link shows an empty page, so the poll cannot take the
    // previous track's link for this one.
    requestedPage_ = link.empty() ? QStringLiteral("about:blank") : toQString(link);
    window_.互联网浏览器1->load(QUrl(requestedPage_));
    window_.标签7->setText(QStringLiteral("当前正在下载舞曲(名称)：") + toQString(rowText(row, TrackList::nameColumn)));
    window_.苇歌时钟->setPeriod(pollPeriodMs);
}

void DownloadRun::onStartClicked() {
    const Text message = utf8ToCp936("正在加载下载器并缓冲任务,间隔:") + fromQString(window_.编辑框2->text()) +
                         utf8ToCp936("秒,开始下载！");
    if (runState_.currentRow == 0) {
        startCurrentRow();
        sleepMilliseconds(pauseAfterFirstRowMs);
        window_.按钮1->setEnabled(false);
        InfoBox::show(message);
        window_.时钟3->setPeriod(secondsToMilliseconds(fromQString(window_.编辑框2->text())));
    } else if (runState_.currentRow > 0) {
        // Resuming: the next tick moves on from the row the run stopped on.
        window_.时钟3->setPeriod(secondsToMilliseconds(fromQString(window_.编辑框2->text())));
        InfoBox::show(message);
        window_.按钮1->setEnabled(false);
    }
}

void DownloadRun::onStopClicked() {
    window_.时钟3->setPeriod(0);
    window_.按钮1->setEnabled(true);
    InfoBox::show(utf8ToCp936("等待下载完当前舞曲后就会停止下载了."));
}

void DownloadRun::onSchedulerTick() {
    const int32_t row = runState_.currentRow;
    const SchedulerStep step =
        schedulerTick(rowText(row, TrackList::stateColumn), row, window_.超级列表框1->rowCount());
    if (step.wait)
        return;
    runState_.currentRow = step.currentRow;
    if (step.stop)
        window_.时钟3->setPeriod(0);
    else
        startCurrentRow();
}

void DownloadRun::onWatchdogClicked(bool ticked) {
    window_.时钟5->setPeriod(ticked ? secondsToMilliseconds(fromQString(window_.编辑框3->text())) : 0);
    watchedRowId_ = 0;
    watchedBytes_.reset();
}

void DownloadRun::onWatchdogTick() {
    const int row = runState_.currentRow;
    const int64_t rowId = window_.超级列表框1->rowId(row);
    const std::optional<int64_t> bytes = threads_.bytesReceived(rowId);
    const std::optional<int64_t> previous = rowId == watchedRowId_ ? watchedBytes_ : std::nullopt;
    watchedRowId_ = rowId;
    watchedBytes_ = bytes;
    if (bytes && watchdogTrips(rowText(row, TrackList::stateColumn), *bytes, previous)) {
        setRowState(row, rowState::failed);
        threads_.cancel(rowId);
    }
}

void DownloadRun::onPollTick() {
    // A read still on its way: this tick leaves it alone, so ticks never overlap.
    if (pollInFlight_)
        return;
    PageDocument document;
    document.bind(window_.互联网浏览器1);
    pollInFlight_ = true;
    // At exit this run goes before the browser; an answer still on its way
    // then finds nothing to do.
    QPointer<DownloadRun> self(this);
    document.readInnerHtml(mediaElementName, PageDocument::lookupByName,
                           [this, self](const PageDocument::ElementRead& read) {
                               if (!self)
                                   return;
                               pollInFlight_ = false;
                               if (read.innerHtml.empty())
                                   return;
                               // The previous row's page may still be showing while the new one loads.
                               if (read.documentUrl == previousPage_ && read.documentUrl != requestedPage_)
                                   return;
                               window_.苇歌时钟->setPeriod(0);
                               runState_.mediaUrl = mediaLinkOf(read.innerHtml);
                               sleepMilliseconds(pauseBeforeDownloadMs);
                               startDownload(runState_.mediaUrl);
                           });
}

void DownloadRun::startDownload(const Text& mediaUrl) {
    // The download belongs to the row whose page showed the link, whatever
    // row is current when its response arrives.
    const int row = runState_.currentRow;
    const int64_t rowId = window_.超级列表框1->rowId(row);
    if (rowId == 0)
        return;
    if (compareText(mediaUrl, cutFailed) == 0) {
        setRowState(row, rowState::failed);
        return;
    }
    DownloadJob job;
    job.mediaUrl = mediaUrl;
    job.referer = siteRoot_;
    job.trackName = rowText(row, TrackList::nameColumn);
    job.folder = fromQString(window_.编辑框5->text());
    threads_.start(rowId, std::move(job));
}

void DownloadRun::applyProgress(qint64 rowId, const ProgressView& view) {
    if (view.position)
        window_.进度条1->setValue(*view.position);
    window_.透明标签8->setText(toQString(view.label));
    // Only the outcome says a track is complete: it comes once the file is in place.
    const int row = window_.超级列表框1->rowOfId(rowId);
    if (row >= 0)
        setRowState(row, rowState::downloading);
}

void DownloadRun::applyOutcome(qint64 rowId, bool ok) {
    const int row = window_.超级列表框1->rowOfId(rowId);
    if (row >= 0)
        setRowState(row, ok ? rowState::finished : rowState::failed);
}

} // namespace zd
