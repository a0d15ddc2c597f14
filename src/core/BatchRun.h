#pragma once
// The run core: one batch of tracks, driven the same way by the window and by
// the command line. A face calls its plain operations, hands it a source of
// the settings, and follows its signals. Behind it, each job has one owner:
// the extraction (CategoryExtractor), the reading of track pages
// (TrackPageReader), the downloads (DownloadDispatcher), the taking of rows
// (one RowPacing per run: interval, fast, link-only or hand-off), the record
// of what was downloaded (RecordKeeper), the save folder's catalogue
// (RunCatalogue) and what the run did (RunLedger). The run itself has one
// phase, changed in one place. It answers with kinds and causes (StartResult,
// PageResult::Cause); where the words are the user's business, a face makes them.

#include "core/HeardTrack.h"
#include "core/RowNote.h"
#include "core/RunOutcome.h"
#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "download/MediaLink.h"
#include "download/ProgressDisplay.h"
#include "text/Text.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWebEngineProfile;

namespace zd {

class Aria2Handoff;
class LinkExport;
class CategoryExtractor;
class DownloadDispatcher;
class PeriodTimer;
class RecordKeeper;
class RowCursor;
class RowPacing;
class RunCatalogue;
class RunLedger;
class TrackAnalyzer;
class TrackPageReader;
struct RunContext;
struct RunState;

// What extract did: refused (nothing emptied), or the pages it read.
struct ExtractResult {
    StartResult start;
    std::vector<PageResult> pages;
};

// How extractPages treats the tracks the record and the save folder hold
// already, when the settings name a record (see KnownTracks).
struct ListingOfKnown {
    bool readAllPages = false;     // otherwise a range stops at the first page that adds no new track
    bool leaveOutRecorded = false; // tracks the record names are not listed
    // The list is made with the save folder's catalogue (names, owed tracks);
    // off for a list whose files another program writes (aria2).
    bool withCatalogue = true;
    // The wait between two category pages of one host (a watch's politeness).
    std::chrono::milliseconds pagePause{0};
};

namespace test {
struct BatchRunProbe;
}

class BatchRun : public QObject {
    Q_OBJECT
public:
    explicit BatchRun(QObject* parent = nullptr);
    ~BatchRun() override; // cancels running transfers first

    using SettingsSource = std::function<RunSettings()>;
    // Where the settings are read at the moment of use; by default the value
    // held by settings().
    void setSettingsSource(SettingsSource source) { settingsSource_ = std::move(source); }
    RunSettings& settings() { return settings_; }
    // Laid over what the source gives, until taken away (an empty function):
    // a watch gives each subscription's turn its folder and options.
    using SettingsOverlay = std::function<void(RunSettings&)>;
    void setSettingsOverlay(SettingsOverlay overlay) { settingsOverlay_ = std::move(overlay); }
    // The settings as the run reads them now: from the source, when there is
    // one. A run keeps the save folder it started with: a folder typed
    // meanwhile is the next run's.
    RunSettings currentSettings() const;

    using PageResult = zd::PageResult;

    // The click of 提取数据: the address is checked, a run under way is
    // stopped, the browser is identified as a tablet, the list emptied and
    // filled with the tracks of the category page(s) that addressText names
    // (one address, or a page range in curl's syntax). "1" and a malformed
    // range are refused with a message and leave the list as it was; a page
    // that was refused is said in a message, and every page that gave no
    // tracks has its cause (PageResult::cause) for the caller to tell.
    ExtractResult extract(const Text& addressText);
    // The same for addresses already expanded, with no messages about the
    // pages (the caller tells them). Rows of later pages whose link an earlier
    // page listed are left out; rows are numbered on from 1. When the
    // settings name a record that can be read, a track is known by it or by a
    // file of its name in the save folder (skipExisting), and listing says
    // what becomes of known tracks and of the pages after them. Refused, with
    // a message and no page read, for a record that cannot be read.
    ExtractResult extractPages(const std::vector<Text>& addresses, ListingOfKnown listing = {});
    // extractPages with the pages read on a thread of its own (the window's
    // watch): the list is emptied at once, and filled on this object's thread
    // before pagesListed (not extracted). Refused while an extraction or a
    // run is under way, and, with a message, for a record that cannot be read.
    StartResult extractPagesInBackground(const std::vector<Text>& addresses, ListingOfKnown listing = {});
    // extractPages reads pages here, on this thread: once *flag is true (a
    // signal handler may set it), a page still being fetched fails at once
    // instead of holding everything up until it times out.
    void givePagesUpWhen(const std::atomic<bool>* flag) { pageGiveUp_ = flag; }
    // extract with the category pages fetched on a thread of their own, so
    // that the caller's thread goes on: the list is emptied at once, and
    // filled on this object's thread before extracted. Refused when an
    // extraction is running already, or for the address or the proxy.
    StartResult extractInBackground(const Text& addressText);
    bool extracting() const;
    // Abandons a running extraction and waits for its thread; rows already
    // put into the list stay.
    void cancelExtraction();
    // The addresses given one by one (UTF-8; each may be a range), expanded,
    // each naming a host; the first that does not is the fault.
    static AddressList addressesOf(const std::vector<std::string>& given);

    // 开始下载: from the cursor's row when it is fresh, or on from where the
    // run stopped. Refused while a run takes rows, for a setting, or for a
    // record that cannot be read; nothingToDo when the run was over before
    // start returned (every row done already): runEnded has been sent.
    StartResult start();
    // Listens to the complete tracks of folder that its catalogue has not heard
    // yet (files it took in included), as the rows of a new list, and tags
    // them: what each gave comes with rowHeard, and runEnded once the last is
    // heard. Refused while a run or an extraction is under way, or for a
    // folder whose catalogue cannot be opened; nothingToDo when every track
    // was heard already. Waits on the catalogue: for a face that may wait.
    StartResult analyzeFolder(const std::filesystem::path& folder);
    // Reads every row's media link without downloading anything. Ends with
    // runEnded, also when refused for its settings.
    StartResult resolveLinks();
    // The aria2 daemon that handOffLinks hands the links to: its JSON-RPC
    // address and secret. It is asked for its version at once, off this
    // thread; aria2DaemonChecked answers. Refused while a run is under way.
    void checkAria2Daemon(const std::string& rpcUrl, const std::string& secret);
    // Reads every row's media link in turn, as resolveLinks does, and hands
    // each to the checked daemon as soon as it is read instead of downloading
    // it. Rows in the record end 下载完成 at start; a row whose file is
    // complete in the folder ends 下载完成 without being sent. Ends with
    // runEnded, also when refused for its settings.
    StartResult handOffLinks();
    // The links the next resolveLinks reads are kept for an aria2 input file
    // at path ("-": the standard output), made or emptied now. Empty when it
    // is open; otherwise why not (the system's words).
    std::string openLinkExport(const std::string& path);
    // Writes the kept links to that file as aria2 entries, in list order, and
    // closes it. How many rows were left out, each told in words (UTF-8).
    int writeLinkExport(const std::function<void(const std::string& words)>& tell);
    // 停止下载: the running downloads finish, no further row starts, and
    // the analyses not done yet are given up (their files stay untagged, for
    // the next run with analysis to take up). True
    // when a run was under way: its runEnded follows once its downloads are over.
    bool stop();
    void setWatchdog(bool ticked); // 开启下载错误检测
    void deleteRow(int row);
    // Stops a run under way first; an extraction under way is abandoned
    // (extractionRunning(false) follows, extracted does not); the next run
    // starts from the first row.
    void deleteAllRows();
    // 重试失败的舞曲: every failed row is waiting again and the first
    // of them is taken next. Refused with a message while the run takes rows.
    void retryFailedRows();
    // Puts back a list kept from an earlier session: rows that were
    // downloading wait again (their partial files continue), and the next run
    // starts from the first waiting row at or before currentRow. Nothing starts by itself.
    void restoreRows(std::vector<TrackRecord> rows, int32_t currentRow);
    // Cancels running transfers and joins their threads (at exit); no
    // download starts afterwards.
    void shutdown();
    // Downloads not yet ended: transfers running (or pausing between
    // attempts) and rows whose link is being read again.
    int downloadsInFlight() const;
    // Taking rows, or waiting for the last downloads of a run.
    bool runInProgress() const { return phase_ != Phase::idle; }

    // The list as it is now; the operations above change it. A view shows
    // it as a Qt item model, whose only edit is a row's number.
    const TrackTable& tracks() const { return tracks_; }
    QAbstractItemModel* listModel() { return &tracks_; }
    // The row the next run starts from (0-based), as the run last left it.
    int32_t currentRow() const;
    // That row was set to be taken next (a new or restored list, failures to
    // retry), rather than left behind by a run: start takes it itself.
    bool currentRowFresh() const;
    // setWatchdog left the watchdog on: it was ticked with a period it can use.
    bool watchdogOn() const { return watchdogOn_; }
    // The row was found complete already in this run (in the folder or the
    // record) rather than downloaded.
    bool rowSkipped(qint64 rowId) const;
    // The list as runEnded tells it, now.
    RunSummary summary() const;
    // Waits until the save folder's catalogue has taken in how the last run
    // went, and says at once what it could not: for a face that may wait (the
    // command line before it exits), never the window.
    void settleLibrary();
    // Where the row's file is: in the folder of the run that took it, or, for
    // a row no run has taken yet, in the save folder now set (UTF-8).
    std::filesystem::path fileOf(const TrackRecord& record) const;

signals:
    // extractInBackground started (true) or ended (false).
    void extractionRunning(bool running);
    // extractInBackground has filled the list: what each page gave, and why
    // one gave no tracks (PageResult::cause), for the face to tell.
    void extracted(const std::vector<zd::PageResult>& pages);
    // extractPagesInBackground has filled the list: what each page gave.
    void pagesListed(const std::vector<zd::PageResult>& pages);
    // A message for the user; the run goes on once the face has shown it
    // (the window waits for its OK).
    void message(const zd::Text& text);
    // The run starts or stops taking rows (开始下载 greys out while it does);
    // after a run that ended by itself, false comes with 停止下载.
    void runningChanged(bool running);
    // The browser opens the row's track page (the fast mode: the row's turn came).
    void rowStarted(qint64 rowId, const zd::Text& name);
    void progressed(qint64 rowId, const zd::ProgressView& view);
    // Something to tell about a row: a retry, a fresh link, a file already
    // there, or why it failed (just before rowFinished).
    void rowNoted(qint64 rowId, const zd::RowNote& note);
    // The row's download ended: the file is complete in place, or it failed.
    void rowFinished(qint64 rowId, bool ok);
    // The run has taken its last row and its last download is over (or it was
    // stopped and its downloads are over): once per run.
    void runEnded(const zd::RunSummary& summary);
    // The fast mode read a row's link ahead, while the download slots were busy.
    void linkReadAhead(qint64 rowId);
    // resolveLinks read a row's media link, or found none (noLink: the page's
    // element held none; noAnswer: nothing usable came).
    void linkResolved(qint64 rowId, const zd::MediaLinkRead& read);
    // The aria2 daemon answered as aria2 does (ok), or why not (UTF-8).
    void aria2DaemonChecked(bool ok, const std::string& cause);
    // Listening to the row's complete file found this (a run with analysis),
    // after rowFinished; a run ends once every such answer is in.
    void rowHeard(qint64 rowId, const zd::HeardTrack& track);
    // The daemon took the row's link as its download gid; rowFinished follows.
    void rowHandedOff(qint64 rowId, const zd::Text& gid);

private:
    // Tests reach the run's page and threads through it alone (tests/support/BatchRunProbe.h).
    friend struct test::BatchRunProbe;

    enum class Phase { idle, starting, takingRows, draining };

    // Started when there is no problem with the settings (RunSettings::check
    // and the like); otherwise a message says what it is, and the refusal carries its words.
    // The browser's profile, made when a page first needs it: a run that
    // only lists its category pages never starts the browser.
    QWebEngineProfile* profile();
    StartResult passes(const std::optional<SettingsProblem>& problem);
    // Says words in a message, and answers the refusal.
    StartResult refuse(StartResult::Refusal reason, const Text& words);
    // The addresses addressText names, with a usable proxy; refused, with a
    // message, otherwise.
    StartResult addressesUsable(const Text& addressText, std::vector<Text>& addresses);
    // Opens the record of what was downloaded, when one is set; refused, with
    // a message, when it cannot be read. Rows in it end 下载完成 at once.
    StartResult takeRecord();
    // Started, or nothingToDo when the run ended at once.
    StartResult begin(std::unique_ptr<RowPacing> pacing, const Text& startMessage);
    void setPhase(Phase phase);
    void endWhenDrained();
    void noteRow(qint64 rowId, const RowNote& note);
    // The row's file is complete: a run with analysis listens to it.
    void listenTo(qint64 rowId);
    void takeHeard(const HeardTrack& track);

    // The run's timers, named as the window's were: all stopped at start.
    // The run's three timers; their object names (苇歌时钟, 时钟5, 时钟3) are the ones the window always had.
    PeriodTimer* const mediaLinkPoll_; // the poll of the run's page for its media link
    PeriodTimer* const watchdogTimer_; // the watchdog of the transfers
    PeriodTimer* const schedulerTick_; // the interval pacing's tick

    RunSettings settings_;
    SettingsSource settingsSource_;
    SettingsOverlay settingsOverlay_;
    bool listingInBackground_ = false; // the extraction under way is extractPagesInBackground's
    std::unique_ptr<RunState> runState_;
    TrackTable tracks_;
    QWebEngineProfile* profile_ = nullptr; // see profile()
    RowCursor* cursor_;
    CategoryExtractor* extractor_;
    TrackPageReader* mainReader_;
    DownloadDispatcher* dispatcher_;
    Aria2Handoff* handoff_ = nullptr; // only once a daemon is named
    std::unique_ptr<RunCatalogue> catalogue_;
    std::unique_ptr<RecordKeeper> record_;
    std::unique_ptr<RunLedger> ledger_;
    std::unique_ptr<TrackAnalyzer> analyzer_;
    bool runDownloadsHere_ = false; // the run under way downloads into its folder (no link run, no hand-off)
    bool listeningGivenUp_ = false; // the run was stopped: no more analyses for it
    std::unique_ptr<RunContext> context_;
    std::unique_ptr<RowPacing> pacing_;
    Phase phase_ = Phase::idle;
    bool shownRunning_ = false; // runningChanged(true) was said last
    const std::atomic<bool>* pageGiveUp_ = nullptr;
    bool shutDown_ = false;
    bool watchdogOn_ = false;
    std::unique_ptr<LinkExport> linkExport_; // once openLinkExport names a file
};

} // namespace zd
