/*
 * Records, per row id, what one run did so that its end can be told and kept. beginRun clears
 * every set and takes the save folder and playlist target from the settings; note, opened, found,
 * downloaded and heard then fill the sets as rows go by. summary walks the track table once and
 * sorts each row by its state and these sets. end writes the playlist of the summary's new tracks
 * first, then hands the catalogue the failures. The catalogue hears of the run's start and end,
 * and of each complete row as it is found or downloaded.
 */
#include "core/library/RunLedger.h"

#include "core/RowNote.h"
#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "core/library/RunCatalogue.h"
#include "download/Playlist.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include <cstdio>
#include <utility>

namespace zd {

namespace {

// " (128.0 BPM, Am)": what a DJ picks the next track by, beside its name.
std::string listeningSuffix(const HeardTrack& track, KeyNotation notation) {
    std::string figures;
    // A tempo of zero or below is left out, as is a key not found; with both absent the suffix is
    // empty and the title stays as it was.
    if (track.bpm > 0) {
        char bpm[24];
        std::snprintf(bpm, sizeof bpm, "%.1f BPM", track.bpm);
        figures = bpm;
    }
    if (track.key.found())
        figures += (figures.empty() ? "" : ", ") + keyText(track.key, notation);
    return figures.empty() ? std::string() : " (" + figures + ")";
}

} // namespace

// Every per-row set is cleared here, the heard and opened rows too, so nothing of an earlier run
// leaks into this one's summary, playlist or failures.
void RunLedger::beginRun(const RunSettings& settings) {
    skippedRows_.clear();
    downloadedFiles_.clear();
    openedRows_.clear();
    failureCauses_.clear();
    heldElsewhere_.clear();
    heardRows_.clear();
    playlist_ = {settings.playlistFile, settings.playlistAppends, settings.skipDuplicates, settings.keyNotation};
    folder_ = settings.saveFolder;
    stopped_ = false;
    catalogue_.beginRun();
}

// The ledger's sets are left as they are; only the catalogue is told to keep this run out.
void RunLedger::beginLinkRun() {
    catalogue_.leaveRunOut();
}

// Only the skipped and downloaded rows start afresh, so the summary counts what the hand-off
// finds. Failure causes, opened and heard rows, the folder and the playlist target carry on.
void RunLedger::beginHandOff() {
    skippedRows_.clear();
    downloadedFiles_.clear();
    catalogue_.leaveRunOut();
}

// settings comes by value so its folder can be swapped on the copy without touching the caller's.
// The remembered folder is used only for a row that is not waiting.
std::filesystem::path RunLedger::fileOf(const TrackRecord& record, RunSettings settings) const {
    if (folder_ && record.state != RowState::waiting)
        settings.saveFolder = *folder_;
    return mediaPathFor(record, settings);
}

// A failure held elsewhere is only marked, and its text is not kept. Any other failure keeps its
// text, and a later note replaces an earlier one. Kinds other than skipped and failed change
// nothing.
void RunLedger::note(int64_t rowId, const RowNote& note) {
    if (note.kind == RowNote::Kind::skipped)
        skippedRows_.insert(rowId);
    if (note.kind == RowNote::Kind::failed && note.heldElsewhere)
        heldElsewhere_.insert(rowId);
    else if (note.kind == RowNote::Kind::failed)
        failureCauses_[rowId] = note.text;
}

// The catalogue keeps the row before it is marked skipped.
void RunLedger::found(const TrackRecord& record) {
    catalogue_.keepComplete(record, folder_);
    skippedRows_.insert(record.id);
}

void RunLedger::downloaded(const TrackRecord& record, std::string file) {
    // A row found complete earlier is not listed as new. The catalogue keeps it either way.
    if (!skipped(record.id))
        downloadedFiles_[record.id] = std::move(file);
    catalogue_.keepComplete(record, folder_);
}

void RunLedger::heard(const HeardTrack& track) {
    // A later hearing of the same row replaces the earlier one.
    heardRows_[track.rowId] = track;
}

// Each row is counted once, by its state. complete + handedOff + failed + passed always equals
// rows. A complete row that was neither found nor downloaded in this run counts as complete but is
// neither skipped nor new.
RunSummary RunLedger::summary(const TrackTable& tracks) const {
    RunSummary s;
    s.rows = tracks.rowCount();
    for (int row = 0; row < tracks.rowCount(); ++row) {
        const TrackRecord& record = *tracks.record(row);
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
            // Every state other than complete, handedOff and failed, waiting included, counts as
            // passed.
            ++(record.state == RowState::failed ? s.failed : s.passed);
            s.unfinished.push_back(UnfinishedRow{record.id, record.name, record.state});
        }
    }
    return s;
}

std::optional<Text> RunLedger::keepPlaylist(const RunSummary& summary) {
    // Once a run: a run shut down while it ends is not written twice.
    const auto playlist = std::exchange(playlist_, {});
    // Either way the target is already emptied, so a second call finds no file and writes nothing.
    if (playlist.file.empty() || summary.newTracks.empty())
        return std::nullopt;
    std::vector<PlaylistEntry> entries;
    for (const NewTrack& track : summary.newTracks) {
        PlaylistEntry entry{cp936ToUtf8(track.name), track.file};
        if (const auto heard = heardRows_.find(track.id); heard != heardRows_.end()) {
            // A row never heard still goes in, with its name only and no length.
            if (playlist.leavesOutDuplicates && !heard->second.duplicateOf.empty())
                continue;
            // Adding 0.5 before truncating rounds to the nearest second: 214.5 gives 215, and
            // 214.4 gives 214.
            entry.seconds = static_cast<int64_t>(heard->second.seconds + 0.5);
            entry.title += listeningSuffix(heard->second, playlist.keyNotation);
        }
        entries.push_back(std::move(entry));
    }
    const PlaylistWrite written = writePlaylist(playlist.file, entries, playlist.appends);
    if (!written.ok())
        return utf8ToCp936("无法写入播放列表：" + written.error);
    // The write did succeed here. This message says the earlier playlist was replaced, as
    // written.replaced names.
    if (!written.replaced.empty())
        return utf8ToCp936("原有的播放列表无法读取，已改为只列出本次的新曲目：" + written.replaced);
    return std::nullopt;
}

std::optional<Text> RunLedger::end(const RunSummary& summary, const TrackTable& tracks) {
    std::optional<Text> problem = keepPlaylist(summary);
    // Failures are kept only when the catalogue's endRun returns true and a folder is known. The
    // playlist problem is returned whatever happens here.
    if (catalogue_.endRun() && folder_)
        catalogue_.keepFailures(*folder_, failures(summary, tracks));
    return problem;
}

std::vector<FailedTrack> RunLedger::failures(const RunSummary& summary, const TrackTable& tracks) const {
    std::vector<FailedTrack> failed;
    for (const UnfinishedRow& unfinished : summary.unfinished) {
        const int row = tracks.rowOfId(unfinished.id);
        // Left out are rows deleted since the run, rows whose page was never opened, rows whose
        // file another download held, and, after a stop, any row not marked failed.
        if (row < 0 || !openedRows_.count(unfinished.id) || heldElsewhere_.count(unfinished.id) ||
            (stopped_ && unfinished.state != RowState::failed))
            continue;
        const auto cause = failureCauses_.find(unfinished.id);
        // The reason is the row's own note if it left one, else the text of the failed state, else
        // a fixed message for an opened row that yielded no media link.
        std::string why = cause != failureCauses_.end()          ? cp936ToUtf8(cause->second)
                          : unfinished.state == RowState::failed ? cp936ToUtf8(rowStateText(RowState::failed))
                                                                 : std::string("没有读到媒体链接");
        failed.push_back({cp936ToUtf8(tracks.cellText(row, TrackTable::linkColumn)), std::move(why)});
    }
    return failed;
}

} // namespace zd
