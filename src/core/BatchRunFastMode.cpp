// The fast mode of a run (下完立即下一首): instead of one row per scheduler
// tick, the next row is taken as soon as a download slot is free — at once
// when a download ends, or, with several at once, as soon as the current row's
// download has started. The interval bounds only how long a row may wait for
// its link. While every slot is busy, the next row's page is read ahead in a
// second hidden page, so its link is ready when its turn comes.

#include "core/BatchRun.h"

#include "download/SchedulerRules.h"
#include "extract/RowStates.h"
#include "extract/SiteAddress.h"

#include <algorithm>

namespace zd {

void BatchRun::startFast(const Text& startMessage) {
    fastTaking_ = true;
    emit runningChanged(true);
    // A run that stopped on a row goes on from the next one, as the tick would.
    const bool fromCurrent = runState_.currentRow == 0 || runState_.currentRowFresh;
    takeRow(fromCurrent ? nextRowToTake(runState_.currentRow - 1) : nextRowToTake(runState_.currentRow));
    emit message(startMessage);
}

int32_t BatchRun::nextRowToTake(int32_t after) const {
    int32_t row = after + 1;
    while (row < tracks_.rowCount() &&
           (compareText(tracks_.cellText(row, TrackTable::stateColumn), rowState::finished) == 0 ||
            activeRows_.count(tracks_.rowId(row))))
        ++row;
    return row;
}

void BatchRun::takeRow(int32_t row) {
    runState_.currentRow = row;
    if (row >= tracks_.rowCount()) {
        acquiring_ = false;
        时钟3->setPeriod(0);
        endFastWhenIdle();
        return;
    }
    acquiring_ = true;
    // The row gets a whole interval of its own to show its link.
    时钟3->setPeriod(0);
    时钟3->setPeriod(std::max(secondsToMilliseconds(currentSettings().intervalSeconds), 1000));
    const int64_t rowId = tracks_.rowId(row);
    const auto ready = prefetched_.find(rowId);
    if (ready != prefetched_.end()) {
        // Read ahead: the download starts without opening the page again.
        const Text link = ready->second;
        prefetched_.erase(ready);
        startWithLinkReadAhead(rowId, link);
        return;
    }
    if (prefetching_ == rowId) {
        // Its page is being read in the second page already: that read serves it.
        awaitingReadAhead_ = true;
        return;
    }
    startCurrentRow();
    // The second page reads the rows after it meanwhile.
    prefetchNext();
}

void BatchRun::startWithLinkReadAhead(int64_t rowId, const Text& link) {
    const int row = tracks_.rowOfId(rowId);
    runState_.currentRowFresh = false;
    runState_.mediaUrl = link;
    emit rowStarted(rowId, tracks_.cellText(row, TrackTable::nameColumn));
    startDownload(rowId, link);
}

void BatchRun::advanceFast() {
    if (!fastTaking_ || acquiring_)
        return;
    if (static_cast<int32_t>(activeRows_.size()) >= std::clamp(currentSettings().parallel, 1, 4)) {
        prefetchNext();
        return;
    }
    takeRow(nextRowToTake(runState_.currentRow));
}

void BatchRun::passAcquiringRow() {
    // Left as it is, as the tick leaves a row that showed no link.
    acquiring_ = false;
    awaitingReadAhead_ = false;
    苇歌时钟->setPeriod(0);
    advanceFast();
}

void BatchRun::prefetchNext() {
    // Up to two rows ahead of the current one, one read at a time: reading
    // a page takes about as long as a short download.
    if (!fastTaking_ || prefetching_ != 0)
        return;
    int32_t row = nextRowToTake(runState_.currentRow);
    if (row < tracks_.rowCount() && prefetched_.count(tracks_.rowId(row)))
        row = nextRowToTake(row);
    const Text link = tracks_.cellText(row, TrackTable::linkColumn);
    // A link that is not a web address is refused when its row's turn comes.
    if (row >= tracks_.rowCount() || !isWebAddress(link) || prefetched_.count(tracks_.rowId(row)))
        return;
    const int64_t rowId = tracks_.rowId(row);
    prefetching_ = rowId;
    linkReader_->read(link, std::max(secondsToMilliseconds(currentSettings().intervalSeconds), 1000),
                      [this, rowId](const Text& url) {
                          prefetching_ = 0;
                          // A row deleted meanwhile has no turn to come; a page that showed
                          // no link is opened again when the row's turn comes.
                          const bool current = tracks_.rowId(runState_.currentRow) == rowId;
                          if (awaitingReadAhead_ && current) {
                              awaitingReadAhead_ = false;
                              if (!url.empty())
                                  startWithLinkReadAhead(rowId, url);
                              else
                                  startCurrentRow();
                          } else if (!url.empty() && tracks_.rowOfId(rowId) >= 0) {
                              prefetched_[rowId] = url;
                              emit linkReadAhead(rowId);
                          }
                          // Keep one row ready beyond the one now current.
                          prefetchNext();
                      });
}

void BatchRun::endFastWhenIdle() {
    // The run ends once it has passed the last row and the last download is over.
    if (runState_.currentRow < tracks_.rowCount() || acquiring_ || !activeRows_.empty())
        return;
    if (!fastTaking_)
        return;
    fastTaking_ = false;
    时钟3->setPeriod(0);
    苇歌时钟->setPeriod(0);
    emit runEnded();
}

} // namespace zd
