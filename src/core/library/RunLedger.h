#pragma once
// What one run did, row by row: the folder it downloads into, the rows it
// found complete already, the ones it downloaded and into which file, the
// ones whose page it opened, and why those that failed did. From it come the
// summary both faces tell and, once the run ends, the playlist of its new
// tracks and what the catalogue keeps of it (every complete track as it
// comes, the failures at the end). A problem comes back as words for the
// user; the run says them.

#include "core/HeardTrack.h"
#include "core/RunOutcome.h"
#include "text/Text.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zd {

class RunCatalogue;
class TrackTable;
struct FailedTrack;
struct HeardTrack;
struct RowNote;
struct RunSettings;
struct TrackRecord;

class RunLedger {
public:
    explicit RunLedger(RunCatalogue& catalogue) : catalogue_(catalogue) {}

    // A new run into the save folder its settings name: nothing found,
    // downloaded or opened yet, the playlist they name, and the catalogue hears how it goes.
    void beginRun(const RunSettings& settings);
    // A run whose files another program writes: the catalogue hears nothing of it.
    void beginLinkRun();
    // A hand-off to aria2 also counts what it finds and downloads anew.
    void beginHandOff();
    // The save folder of the run under way, or of the last one; none once the list was replaced.
    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    void forgetFolder() { folder_.reset(); }
    // Where the row's file is: in the folder of the run that took it, or, for
    // a row no run has taken yet, in the save folder settings name.
    std::filesystem::path fileOf(const TrackRecord& record, RunSettings settings) const;

    void note(int64_t rowId, const RowNote& note);
    void opened(int64_t rowId) { openedRows_.insert(rowId); }
    // The row was found complete already (in the record): a skipped one.
    void found(const TrackRecord& record);
    // The row's file is complete in file; a row found complete already stays a skipped one.
    void downloaded(const TrackRecord& record, std::string file);
    // Listening to the row's file found this: its length, tempo and key go
    // with it into the playlist, and a duplicate stays out of it when the run says so.
    void heard(const HeardTrack& track);
    // The run was stopped before its last row.
    void stopped() { stopped_ = true; }
    bool skipped(int64_t rowId) const { return skippedRows_.count(rowId) > 0; }

    // The list as runEnded tells it.
    RunSummary summary(const TrackTable& tracks) const;
    // Writes the run's new tracks to the playlist named at its start, when
    // there are any, once a run (at its end, or when it is cut off).
    std::optional<Text> keepPlaylist(const RunSummary& summary);
    // The run ended: its playlist, and the failures the catalogue keeps.
    std::optional<Text> end(const RunSummary& summary, const TrackTable& tracks);

private:
    // The rows the run left failed, as the catalogue keeps them. A row the run
    // never opened has not failed, nor one a stop left without its link: they stay owed.
    std::vector<FailedTrack> failures(const RunSummary& summary, const TrackTable& tracks) const;

    RunCatalogue& catalogue_;
    std::optional<std::filesystem::path> folder_;
    std::set<int64_t> skippedRows_;                  // rows found complete already, in the folder or the record
    std::map<int64_t, std::string> downloadedFiles_; // rows downloaded: their files
    std::set<int64_t> openedRows_;                   // rows whose page the run opened
    std::map<int64_t, Text> failureCauses_;          // why a row failed, as its note said
    std::set<int64_t> heldElsewhere_;                // rows that failed only because another download held their file
    std::map<int64_t, HeardTrack> heardRows_;        // rows listened to
    bool stopped_ = false;
    struct {
        std::filesystem::path file; // empty for none
        bool appends = false;
        bool leavesOutDuplicates = false;
        KeyNotation keyNotation = KeyNotation::standard;
    } playlist_;
};

} // namespace zd
