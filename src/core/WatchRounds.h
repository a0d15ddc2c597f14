#pragma once
// A watch over category pages: the batch, then every period the pages read
// again and only the new tracks downloaded, until it is stopped. A watch has
// one target or several (the subscriptions), each its pages into its folder;
// a round takes them one after another, each one extraction and one run of the
// BatchRun it drives. A page that cannot be read is told and costs only its
// own tracks, which a later round takes, so a site that is down never ends the
// watch; while a site answers with errors its target is read less often
// (doubling, up to an hour). Rounds list only their own rows (the list is
// emptied at each), so nothing grows from round to round.
//
// Several programs may watch one target (the window and the user service): a
// target's round holds its folder's watch lock, so that a second program
// passes it over instead of fetching its tracks again, and the time of its
// last reading is kept in the folder (see watch/FolderWatch), so that a target
// another program read less than a period ago is not read again.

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
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace zd {

// What a watch reads into one folder: a subscription, or the pages a command line names.
struct WatchTarget {
    Text address;                // as given (a range allowed): names the target in reports; may be empty
    std::vector<Text> addresses; // expanded
    // The target's own folder and options; nothing: the run's settings stand.
    std::optional<std::filesystem::path> folder;
    std::optional<bool> tags;
    std::optional<std::filesystem::path> playlist; // appended to by every round; relative: in the save folder
};

// How one round went, for one target or for the whole round, as a face tells it.
struct RoundReport {
    // Why a target was not read this round.
    enum class Passed {
        no,
        busyElsewhere, // another program holds its folder's watch (its round is under way)
        readRecently,  // another program read it less than a period ago (lastRead)
        backingOff     // its site answered with errors: not before backOffUntil
    };
    int number = 0;                             // from 1
    std::chrono::system_clock::time_point when; // the round (or the target's turn) began
    Text address;                               // the target's; empty for a whole round
    std::filesystem::path folder;               // the target's folder; empty for a whole round
    int pages = 0;                              // category pages read
    int fresh = 0;                              // new tracks listed
    int complete = 0;                           // downloaded in the round
    int failed = 0;                             // listed and not complete: failed, or passed without a download
    // The pages that could not be read, were refused or list no track: their
    // tracks wait for a later round; the other pages' are taken.
    std::vector<PageResult> faultyPages;
    // Why a round after the first could not start (a record that cannot be
    // read, a folder that cannot be made): told, and the next round tries again. Empty otherwise.
    Text refusal;
    // The tracks downloaded in the round, in list order (the run's summary's).
    std::vector<NewTrack> newTracks;
    Passed passed = Passed::no;
    std::chrono::system_clock::time_point lastRead; // readRecently: when the other program read it
    // The site answered with errors: the target is next read no sooner than this.
    std::optional<std::chrono::system_clock::time_point> backOffUntil;
};

class WatchRounds : public QObject {
    Q_OBJECT
public:
    // Whole minutes between rounds: from one to a week.
    static constexpr int32_t fewestMinutes = 1;
    static constexpr int32_t mostMinutes = 7 * 24 * 60;
    static constexpr int32_t defaultMinutes = 60;
    static bool usableMinutes(int32_t minutes) { return minutes >= fewestMinutes && minutes <= mostMinutes; }
    // A site that answers with errors is read again after twice the wait of
    // the time before, from a period up to this (or the period, if longer).
    static constexpr std::chrono::minutes longestBackOff{60};

    // What a watch asks of the settings its run reads, whichever face starts
    // it: a record always (the user's, or else the window's, in dataFolder),
    // so that a round takes only what is new; and the playlist appended to by
    // every round, so that it keeps all the watch brought.
    static void prepareSettings(RunSettings& settings, const QString& dataFolder);
    // The pause between rounds: minutes, unless testPeriodMs (the
    // environment's ZD_WATCH_PERIOD_MS, which only tests set) shortens it.
    static std::chrono::milliseconds periodOf(int32_t minutes, const QString& testPeriodMs);
    static std::chrono::milliseconds periodOf(int32_t minutes);
    // The pause between two category pages of one host in a round: a second,
    // or less with a period shorter than a minute (tests).
    static std::chrono::milliseconds pagePauseOf(std::chrono::milliseconds period);

    // Every round reads the targets' pages with the run's settings, which
    // should name a record (see BatchRun::extractPages); rounds after the
    // first leave out the tracks it names.
    WatchRounds(BatchRun& run, std::vector<WatchTarget> targets, std::chrono::milliseconds period, bool readAllPages,
                QObject* parent = nullptr);
    // One target: addresses into the run's save folder (a command line's watch).
    WatchRounds(BatchRun& run, std::vector<Text> addresses, std::chrono::milliseconds period, bool readAllPages,
                QObject* parent = nullptr);
    ~WatchRounds() override;

    // The first round starts on the next turn of the event loop.
    void begin();
    // Ends the watch at its next pause. Between rounds it ends at once (ended
    // follows, and true is answered); in a round, the running downloads
    // finish and no further row starts, then roundEnded and ended follow.
    bool stop();
    // A round now, when the watch waits between rounds (立即检查): every
    // target is read, whenever it was last read or how its site answered,
    // unless another program holds it. False in a round, or once stopped.
    bool checkNow();
    // From the next round on (a subscription added or removed, a period changed).
    void setTargets(std::vector<WatchTarget> targets);
    void setPeriod(std::chrono::milliseconds period);

    bool inRound() const { return inRound_; }
    bool stopped() const { return stopping_; }
    // When the next round starts; nothing in a round or once stopped.
    std::optional<std::chrono::system_clock::time_point> nextRoundAt() const;
    // The target whose turn it is in a round (its address); empty between rounds.
    Text currentTarget() const;
    // What the last reading of target found, by whichever program, as kept
    // in its folder (folder: the run's save folder when the target has none);
    // nothing when it was never read there. For a face to show.
    static std::optional<RoundReport> lastReadingOf(const WatchTarget& target, const std::filesystem::path& saveFolder);

signals:
    // A target's pages are read and its rows listed; its run starts next.
    void listed(const std::vector<zd::PageResult>& pages);
    // A target's turn in a round is over (read, passed over or refused). Not
    // sent for a watch of one target without an address (a command line's).
    void targetEnded(const zd::RoundReport& report);
    // Where every round ends, read or not, downloads over: the sums of its targets.
    void roundEnded(const zd::RoundReport& report);
    // The first round's run would not read the pages or start (a record that
    // cannot be read, a setting): the watch is over, and no round follows.
    // A later round's refusal ends that target's turn only (RoundReport::refusal).
    void refused(const zd::StartResult& result);
    // Stopped, after the last round's end.
    void ended();
    // In a round or waiting, the target whose turn it is, the next round's time: for a face to show.
    void stateChanged();

private:
    struct TargetState; // per target, across rounds: its site's back-off
    class Turn;         // one target's turn in the round under way

    void runRound();
    void nextTarget();
    void listTarget();
    void targetListed(const std::vector<PageResult>& pages);
    void endTarget(const RunSummary& summary);
    void passTarget(RoundReport::Passed passed);
    void endRound();
    // The round's run was refused: the first round ends the watch, a later one only the target's turn.
    void refuse(const StartResult& refusal);
    void applyTarget(RunSettings& settings) const;
    TargetState& stateOf(const WatchTarget& target);

    BatchRun& run_;
    std::vector<WatchTarget> targets_;
    std::vector<WatchTarget> nextTargets_; // setTargets during a round
    bool targetsChanged_ = false;
    std::chrono::milliseconds period_;
    const bool readAllPages_;
    QTimer nextRound_;
    QTimer nextTargetDelay_; // the pause before a target on the host of the one before
    std::chrono::system_clock::time_point nextRoundAt_;
    RoundReport round_;                  // sums of the round under way
    RoundReport current_;                // the target's turn under way
    size_t targetIndex_ = 0;             // the target whose turn it is
    std::map<Text, TargetState> states_; // by target address
    std::unique_ptr<Turn> turn_;
    bool inRound_ = false;
    bool listing_ = false; // the target's pages are being read
    bool eager_ = false;   // checkNow: read every target whatever its last reading
    bool stopping_ = false;
    Text lastHost_; // the host of the target read last in this round
    int roundsDone_ = 0;
};

} // namespace zd
