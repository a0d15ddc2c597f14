#pragma once
// Where the command line tells what a run does: one writer for the whole run,
// chosen once from the options — a JSON object per event for a script
// (JsonEvents), or lines for a person (TerminalEvents). HeadlessRun decides
// what is told and when; a writer only words it. Rows are 0-based here.

#include "analysis/MusicalKey.h"
#include "core/BatchRun.h"
#include "core/HeardTrack.h"
#include "core/WatchRounds.h"
#include "text/Text.h"

#include <string>
#include <vector>

namespace zd {

// What --analyze-folder did to a folder's tracks.
struct FolderAnalysis {
    int tracks = 0;     // complete tracks the catalogue had not heard yet
    int heard = 0;      // of them, listened to
    int problems = 0;   // could not be analysed
    int duplicates = 0; // whose audio another file of the library holds
};

class RunEvents {
public:
    virtual ~RunEvents() = default;

    // A row's progress is told at most this often.
    virtual int progressSpacingMs() const = 0;
    // On the standard error, whichever the writer: for a person.
    virtual void error(const std::string& line) = 0;
    virtual void message(const Text& text) = 0;
    // The pages read and the rows they gave; causes: for each page, why it
    // was not read (empty when it was).
    virtual void listed(const std::vector<PageResult>& pages, const std::vector<std::string>& causes) = 0;
    // --list: the rows themselves, and no download.
    virtual void rowsListed() = 0;
    virtual void rowStarted(int row, const Text& name) = 0;
    virtual void progressed(int row, const ProgressView& view) = 0;
    virtual void rowNoted(int row, const RowNote& note) = 0;
    // file: the row's file as the file system names it.
    virtual void rowHandedOff(qint64 rowId, int row, const std::string& file, const Text& gid) = 0;
    // file: as above, when ok.
    virtual void rowFinished(qint64 rowId, int row, bool ok, bool skipped, const std::string& file) = 0;
    virtual void linkResolved(int row, const MediaLinkRead& read) = 0;
    // Listening to the row's complete file found track (after its rowFinished);
    // file: as above; keys are written in notation.
    virtual void rowHeard(int row, const std::string& file, const HeardTrack& track, KeyNotation notation) = 0;
    // --analyze-folder is over: what became of folder's tracks (none: each was heard already).
    virtual void folderAnalysed(const std::string& folder, const FolderAnalysis& analysis) = 0;
    // when: the round's start, ISO 8601; cause: what went wrong in it, or empty.
    virtual void roundEnded(const RoundReport& report, const std::string& when, const std::string& cause) = 0;
    virtual void summary(const RunSummary& summary, int unreadPages) = 0;
};

} // namespace zd
