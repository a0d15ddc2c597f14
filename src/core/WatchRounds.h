#pragma once
// A watch over category pages: the batch, then every period the pages read
// again and only the new tracks downloaded, until it is stopped. Each round is
// one extraction and one run of the BatchRun it drives; a page that cannot be
// read is told and costs only its own tracks, which a later round takes, so a
// site that is down never ends the watch. Rounds list only their own rows (the list is
// emptied at each), so nothing grows from round to round.

#include "core/BatchRun.h"
#include "core/RunOutcome.h"
#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "text/Text.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace zd {

// How one round went, as a face tells it.
struct RoundReport {
    int number = 0;                             // from 1
    std::chrono::system_clock::time_point when; // the round began
    int pages = 0;                              // category pages read
    int fresh = 0;                              // new tracks listed
    int complete = 0;                           // downloaded in the round
    int failed = 0;                             // listed and not complete: failed, or passed without a download
    // The pages that could not be read, were refused or list no track: their
    // tracks wait for a later round; the other pages' are taken.
    std::vector<PageResult> faultyPages;
    // Why a round after the first could not start (a record that cannot be
    // read, say): told, and the next round tries again. Empty otherwise.
    Text refusal;
    // The tracks downloaded in the round, in list order (the run's summary's).
    std::vector<NewTrack> newTracks;
};

class WatchRounds : public QObject {
    Q_OBJECT
public:
    // Whole minutes between rounds: from one to a week.
    static constexpr int32_t fewestMinutes = 1;
    static constexpr int32_t mostMinutes = 7 * 24 * 60;
    static bool usableMinutes(int32_t minutes) { return minutes >= fewestMinutes && minutes <= mostMinutes; }

    // What a watch asks of the settings its run reads, whichever face starts
    // it: a record always (the user's, or else the window's, in dataFolder),
    // so that a round takes only what is new; and the playlist appended to by
    // every round, so that it keeps all the watch brought.
    static void prepareSettings(RunSettings& settings, const QString& dataFolder);
    // The pause between rounds: minutes, unless testPeriodMs (the
    // environment's ZD_WATCH_PERIOD_MS, which only tests set) shortens it.
    static std::chrono::milliseconds periodOf(int32_t minutes, const QString& testPeriodMs);
    static std::chrono::milliseconds periodOf(int32_t minutes);

    // addresses: the category pages, expanded. Every round reads them with the
    // run's settings, which should name a record (see BatchRun::extractPages);
    // rounds after the first leave out the tracks it names.
    WatchRounds(BatchRun& run, std::vector<Text> addresses, std::chrono::milliseconds period, bool readAllPages,
                QObject* parent = nullptr);

    // The first round starts on the next turn of the event loop.
    void begin();
    // Ends the watch at its next pause. Between rounds it ends at once (ended
    // follows, and true is answered); in a round, the running downloads
    // finish and no further row starts, then roundEnded and ended follow.
    bool stop();

signals:
    // A round has read its pages and listed its rows; its run starts next.
    void listed(const std::vector<zd::PageResult>& pages);
    // Where every round ends, read or not, downloads over.
    void roundEnded(const zd::RoundReport& report);
    // The first round's run would not read the pages or start (a record that
    // cannot be read, a setting): the watch is over, and no round follows.
    // A later round's refusal ends that round only (RoundReport::refusal).
    void refused(const zd::StartResult& result);
    // Stopped, after the last round's end.
    void ended();

private:
    void runRound();
    void endRound(const RunSummary& summary);
    // The round's run was refused: the first round ends the watch, a later one only itself.
    void refuse(const StartResult& refusal);

    BatchRun& run_;
    const std::vector<Text> addresses_;
    const std::chrono::milliseconds period_;
    const bool readAllPages_;
    QTimer nextRound_;
    RoundReport current_;
    bool inRound_ = false;
    bool stopping_ = false;
};

} // namespace zd
