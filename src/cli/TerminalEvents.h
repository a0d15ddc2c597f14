#pragma once
// The run told as lines for a person: a live progress line when the standard
// output is a terminal, plain lines when it is not, nothing but errors with
// --quiet or while the links go to the standard output.

#include "cli/HeadlessOptions.h"
#include "cli/RunEvents.h"

#include <map>

namespace zd {

class TerminalEvents : public RunEvents {
public:
    TerminalEvents(const TrackTable& tracks, const HeadlessOptions& options);

    int progressSpacingMs() const override { return 100; }
    void error(const std::string& line) override;
    void message(const Text& text) override;
    void listed(const std::vector<PageResult>& pages, const std::vector<std::string>& causes) override;
    void rowsListed() override;
    void rowStarted(int row, const Text& name) override;
    void progressed(int row, const ProgressView& view) override;
    void rowNoted(int row, const RowNote& note) override;
    void rowHandedOff(qint64 rowId, int row, const std::string& file, const Text& gid) override;
    void rowFinished(qint64 rowId, int row, bool ok, bool skipped, const std::string& file) override;
    void linkResolved(int row, const MediaLinkRead& read) override;
    void rowHeard(int row, const std::string& file, const HeardTrack& track, KeyNotation notation) override;
    void folderAnalysed(const std::string& folder, const FolderAnalysis& analysis) override;
    void roundEnded(const RoundReport& report, const std::string& when, const std::string& cause) override;
    void summary(const RunSummary& summary, int unreadPages) override;

private:
    void printLine(const std::string& line); // on stdout unless silent, ending any live line first
    std::string rowLabel(int row) const;

    const TrackTable& tracks_;
    const bool silent_;       // --quiet, or the links go to the standard output
    const bool liveProgress_; // the standard output is a terminal, and not quiet
    const bool listOnly_;
    const bool exporting_;
    bool liveLine_ = false;       // a progress line is showing without its line end
    std::map<qint64, Text> gids_; // rows handed to aria2, by the daemon's name of their download
};

} // namespace zd
