#pragma once
// A note on the desktop when a run ends, through the freedesktop
// notification service on the session bus; the window sends it when a run
// ends, and the command line may. Sent without waiting for an answer; where
// there is no session bus, nothing happens.

#include "core/RunOutcome.h"
#include "text/Text.h"

#include <QString>

#include <vector>

namespace zd {

// The new tracks a note names by name; more are counted.
inline constexpr size_t newTracksNamed = 3;

// The note's body: how many tracks completed and failed; when the run
// downloaded new tracks (names, code page 936), how many and the first few of
// their names ("等 N 首" after newTracksNamed), or the count alone when a
// name is no plain text (the service reads the body as markup).
QString runEndedText(int complete, int failed, const std::vector<Text>& newTracks = {});
// "下载结束" with that body.
void notifyRunEnded(int complete, int failed, const std::vector<Text>& newTracks = {});
// The same for a run's summary.
void notifyRunEnded(const RunSummary& summary);

} // namespace zd
