#include "core/pacing/FastPacing.h"

#include "download/SchedulerRules.h"

#include <algorithm>

namespace zd {
namespace {

// A page shows its link as soon as its script has run: look often.
constexpr int32_t fastPollPeriodMs = 200;

} // namespace

FastPacing::FastPacing(RunContext& run, QWebEngineProfile* profile, QObject* parent) : RowPacing(run, parent) {
    readers_.push_back({&run_.mainReader, nullptr});
    for (int i = 0; i < slotCount(); ++i) {
        auto poll = std::make_unique<PeriodTimer>(QStringLiteral("readAheadPoll"));
        TrackPageReader* reader = new TrackPageReader([profile] { return profile; }, poll.get(), this);
        readers_.push_back({reader, std::move(poll)});
    }
    for (const Reader& r : readers_)
        connect(r.reader, &TrackPageReader::linkRead, this, &FastPacing::onLinkRead);
    connect(&run_.downloads, &DownloadDispatcher::rowFinished, this, [this] { pump(); });
}

FastPacing::~FastPacing() {
    halt();
    // The pages go first, then the timers that drove them.
    for (Reader& r : readers_)
        if (r.poll)
            delete r.reader;
}

int FastPacing::slotCount() const {
    return run_.settings().parallelWithinLimits();
}

void FastPacing::begin(const Text& startMessage) {
    active_ = true;
    // A run that stopped on a row goes on from the next one, as the tick would;
    // a fresh cursor (a new or restored list, failures to retry) is taken itself.
    scanFromCursor_ = run_.state.currentRowFresh;
    run_.state.currentRowFresh = false;
    pump();
    emit message(startMessage);
}

void FastPacing::halt() {
    if (!active_)
        return;
    active_ = false;
    for (Reader& r : readers_)
        r.reader->cancel();
    // Rows read or being read whose turn had not come are taken again on resume.
    std::set<int64_t> untaken(reading_.begin(), reading_.end());
    for (const auto& [rowId, link] : read_)
        untaken.insert(rowId);
    int first = -1;
    for (const int64_t rowId : untaken) {
        const int row = run_.tracks.rowOfId(rowId);
        if (row >= 0 && (first < 0 || row < first))
            first = row;
    }
    if (first >= 0) {
        run_.cursor.setIndex(first);
        run_.state.currentRowFresh = true;
    }
    reading_.clear();
    read_.clear();
}

void FastPacing::pump() {
    if (!active_)
        return;
    // Failing a row ends in a report that calls back here: that call is folded into this one.
    if (pumping_) {
        pumpAgain_ = true;
        return;
    }
    pumping_ = true;
    do {
        pumpAgain_ = false;
        takeTurns();
        startReads();
    } while (pumpAgain_ && active_);
    pumping_ = false;
    if (active_ && reading_.empty() && read_.empty() && nextRowToRead() < 0 && !passedLast_) {
        passedLast_ = true;
        active_ = false;
        emit passedLastRow();
    }
}

void FastPacing::takeTurns() {
    // Rows take their turns in list order: the earliest row not yet taken goes
    // first, and waits while its page is still being read.
    while (active_ && !read_.empty()) {
        const int64_t head = read_.begin()->first;
        if (!reading_.empty() && *reading_.begin() < head)
            return;
        const MediaLinkRead link = read_.begin()->second;
        const bool answered = link.kind != MediaLinkRead::noAnswer;
        if (answered && run_.downloads.inFlight() >= slotCount())
            return;
        read_.erase(read_.begin());
        const int row = run_.tracks.rowOfId(head);
        if (row < 0)
            continue; // deleted meanwhile: it has no turn to come
        run_.cursor.setIndex(row);
        emit rowStarted(head, run_.tracks.cellText(row, TrackTable::nameColumn));
        if (answered)
            run_.downloads.download(head, link);
    }
}

int FastPacing::nextRowToRead() {
    const int at = run_.cursor.index();
    int row = scanFromCursor_ && at >= 0 ? at : run_.cursor.nextIndex();
    for (; row < run_.tracks.rowCount(); ++row) {
        const int64_t rowId = run_.tracks.rowId(row);
        if (taken_.count(rowId) || run_.downloads.has(rowId) || run_.tracks.state(row) == RowState::complete)
            continue;
        return row;
    }
    return -1;
}

void FastPacing::startReads() {
    // At most as many links ahead as there are pages to read them: links may expire.
    const int ahead = static_cast<int>(readers_.size());
    for (Reader& r : readers_) {
        if (!active_ || r.reader->busy())
            continue;
        if (static_cast<int>(reading_.size() + read_.size()) >= ahead)
            return;
        const int row = nextRowToRead();
        if (row < 0)
            return;
        const int64_t rowId = run_.tracks.rowId(row);
        taken_.insert(rowId);
        if (!linkIsUsable(rowId))
            continue;
        reading_.insert(rowId);
        const int32_t timeoutMs = std::max(run_.settings().intervalSeconds.milliseconds(), 1000);
        r.reader->read({rowId, run_.tracks.cellText(row, TrackTable::linkColumn), fastPollPeriodMs, timeoutMs, false});
    }
}

void FastPacing::onLinkRead(qint64 rowId, const MediaLinkRead& read) {
    if (!active_ || !reading_.erase(rowId))
        return;
    // No answer: the page showed no link in time, and the row is passed.
    if (run_.tracks.rowOfId(rowId) >= 0)
        read_[rowId] = read;
    pump();
    // Its turn has not come: the slots are busy, or an earlier row is still being read.
    if (read.kind != MediaLinkRead::noAnswer && read_.count(rowId))
        emit linkReadAhead(rowId);
}

} // namespace zd
