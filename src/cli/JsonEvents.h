#pragma once
// The run told as JSON, one compact object a line on the standard output,
// with the fields in the order scripts have always read them.

#include "cli/RunEvents.h"

class QJsonObject;

namespace zd {

class JsonEvents : public RunEvents {
public:
    explicit JsonEvents(const TrackTable& tracks) : tracks_(tracks) {}

    int progressSpacingMs() const override { return 500; }
    void error(const std::string& line) override;
    void message(const Text& text) override;
    void listed(const std::vector<PageResult>& pages, const std::vector<std::string>& causes) override;
    void rowsListed() override {} // the extracted event has them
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
    static void emitJson(const QJsonObject& event);

    const TrackTable& tracks_;
};

} // namespace zd
