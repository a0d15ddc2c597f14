#pragma once
// The run core: one batch of tracks, driven the same way by the window and by
// the command line. It owns the track table, the hidden browser page that
// opens each track's page as a tablet would, the scheduler, watchdog and poll
// timers, and the download threads. A face calls its plain operations,
// hands it a source of the settings, and follows its signals.

#include "core/DownloadThreads.h"
#include "core/MediaLinkReader.h"
#include "core/PeriodTimer.h"
#include "core/RowNote.h"
#include "core/RunSettings.h"
#include "core/RunState.h"
#include "core/TrackTable.h"
#include "download/ProgressDisplay.h"
#include "extract/CategoryExtraction.h"
#include "text/Text.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

class QWebEnginePage;
class QWebEngineProfile;

namespace zd {

class BatchRun : public QObject {
    Q_OBJECT
public:
    // What the browser needs of the process, set before the Qt application
    // is made: context sharing, and no sandbox when running as root, where
    // Chromium refuses to start one.
    static void prepareProcess();

    explicit BatchRun(QObject* parent = nullptr);
    ~BatchRun() override; // cancels running transfers first

    using SettingsSource = std::function<RunSettings()>;
    // Where the settings are read at the moment of use; by default the value
    // held by settings().
    void setSettingsSource(SettingsSource source) { settingsSource_ = std::move(source); }
    RunSettings& settings() { return settings_; }

    // What an extraction found on each category page.
    struct PageResult {
        Text address;
        int32_t httpStatus = 0; // 0 when no response came
        bool fetched() const { return httpStatus >= 200 && httpStatus < 300; }
        int found = 0; // tracks the page lists
        int rows = 0;  // rows listed from it (after leaving out links listed before)
        Text refusal;  // why the page was refused (too large, too slow, beyond matching); empty when it was not
    };

    // The click of 提取数据: identifies the browser as a tablet, empties the
    // list, and lists the tracks of the category page(s) that addressText
    // names (one address, or a page range in curl's syntax). "1" and a
    // malformed range are refused with a message.
    std::vector<PageResult> extract(const Text& addressText);
    // The same for addresses already expanded. Rows of later pages whose link
    // an earlier page listed are left out; rows are numbered on from 1.
    std::vector<PageResult> extractPages(const std::vector<Text>& addresses);
    // extract with the category pages fetched on a thread of their own, so
    // that the caller's thread goes on: the list is emptied at once, and
    // filled on this object's thread before extracted. False when an
    // extraction is running already, or the address was refused (with a
    // message, as extract does).
    bool extractInBackground(const Text& addressText);
    bool extracting() const { return extraction_ != nullptr; }
    // Abandons a running extraction and waits for its thread; rows already
    // put into the list stay.
    void cancelExtraction();

    void start(); // 开始下载: from the first row, or on from where the run stopped
    // Reads every row's media link without downloading anything: each row's
    // page is opened in turn, the next one as soon as the link has been read,
    // or when the interval passes without it. Ends with runEnded.
    void resolveLinks();
    void stop();                   // 停止下载: the running track finishes, no further row starts
    void setWatchdog(bool ticked); // 开启下载错误检测
    void deleteRow(int row);
    // And the next run starts from the first row; an extraction under way is
    // abandoned (extractionRunning(false) follows, extracted does not).
    void deleteAllRows();
    // 重试失败的舞曲: every "下载错误" row reads "等待下载" again and the first
    // of them is taken next. Refused with a message while the run takes rows.
    void retryFailedRows();
    // Puts back a list kept from an earlier session: rows that were
    // downloading wait again (their partial files continue), and currentRow
    // is taken next if it waits. Nothing starts by itself.
    void restoreRows(std::vector<TrackRecord> rows, int32_t currentRow);
    // Cancels running transfers and joins their threads (at exit); no
    // download starts afterwards.
    void shutdown();
    // Downloads not yet ended: transfers running (or pausing between
    // attempts) and rows whose link is being read again.
    int downloadsInFlight() const { return threads_.runningCount() + freshLinkReads_; }

    TrackTable& tracks() { return tracks_; }
    const TrackTable& tracks() const { return tracks_; }
    RunState& runState() { return runState_; }
    DownloadThreads& threads() { return threads_; }
    QWebEnginePage* page() const { return page_; }

    // The run's timers, named as the window's were: all stopped at start.
    PeriodTimer* const 苇歌时钟; // media-link poll
    PeriodTimer* const 时钟5;    // watchdog
    PeriodTimer* const 时钟3;    // scheduler tick

signals:
    // extractInBackground started (true) or ended (false).
    void extractionRunning(bool running);
    // extractInBackground has filled the list.
    void extracted(const std::vector<zd::BatchRun::PageResult>& pages);
    // A message for the user; the run goes on once the face has shown it
    // (the window waits for its OK).
    void message(const zd::Text& text);
    // The run starts or stops taking rows (开始下载 greys out while it does).
    void runningChanged(bool running);
    // The browser opens the row's track page.
    void rowStarted(qint64 rowId, const zd::Text& name);
    void progressed(qint64 rowId, const zd::ProgressView& view);
    // Something to tell about a row: a retry, a fresh link, a file already
    // there, or why it failed (just before rowFinished).
    void rowNoted(qint64 rowId, const zd::RowNote& note);
    // The row's download ended: the file is complete in place, or it failed.
    void rowFinished(qint64 rowId, bool ok);
    // The scheduler passed the last row and stopped.
    void runEnded();
    // The fast mode read a row's link ahead, while the download slots were busy.
    void linkReadAhead(qint64 rowId);
    // resolveLinks read a row's media link ("获取失败" when the page's
    // element held none).
    void linkResolved(qint64 rowId, const zd::Text& mediaUrl);

private:
    RunSettings currentSettings() const { return settingsSource_ ? settingsSource_() : settings_; }
    // The rows of an extraction, numbered and without repeated links, ready
    // for the list; built off this object's thread for a background extraction.
    struct ListedPages {
        std::vector<PageResult> results;
        std::vector<TrackRecord> records; // in list order
    };
    // The category pages being fetched off this object's thread.
    struct Extraction {
        uint64_t generation = 0; // tells this extraction's wake-ups from an abandoned one's
        std::vector<Text> addresses;
        std::atomic<bool> cancel{false};
        ListedPages listed; // the thread's result: read once it is joined
        std::thread thread;
        size_t applied = 0; // records already in the list
    };

    void startNewList(); // tablet identification, an empty list, the first row current
    // The addresses addressText names; nothing (with a message) when it names none.
    std::optional<std::vector<Text>> addressesOf(const Text& addressText);
    static std::vector<CategoryPage> fetchPages(const std::vector<Text>& addresses, const ExtractionMarkers& markers,
                                                const Text& rowCountText, const std::atomic<bool>* cancel);
    // The rows of pages (fetched from addresses, in order).
    static ListedPages listPages(const std::vector<Text>& addresses, const std::vector<CategoryPage>& pages);
    // Rows of pages appended to the list at once.
    std::vector<PageResult> appendPages(const std::vector<Text>& addresses, const std::vector<CategoryPage>& pages);
    Q_INVOKABLE void deliverExtraction(quint64 generation);
    // A message for each page that was refused, naming it and why.
    void reportRefusedPages(const std::vector<PageResult>& results);
    void startCurrentRow();
    // The current row's link is not a web address: it fails without being opened.
    void refuseCurrentRow(int64_t rowId);
    // The interval (and the watchdog's time when it is ticked) make usable
    // timers; otherwise a message says what is wrong.
    bool settingsUsable();
    void moveToNextResolvedRow();
    void onSchedulerTick();
    void onWatchdogTick();
    void onPollTick();
    void startDownload(int64_t rowId, const Text& mediaUrl);
    // The fast mode (BatchRunFastMode.cpp): rows are taken as downloads end.
    void startFast(const Text& startMessage);
    void takeRow(int32_t row);
    int32_t nextRowToTake(int32_t after) const;
    void advanceFast();
    void passAcquiringRow();
    void startWithLinkReadAhead(int64_t rowId, const Text& link);
    void prefetchNext();
    void endFastWhenIdle();
    void startJob(int row, const Text& mediaUrl, bool freshLink);
    void readFreshLink(qint64 rowId, const Text& reason);
    void finishRow(qint64 rowId, bool ok);
    void applyProgress(qint64 rowId, const ProgressView& view);
    void applyNotice(qint64 rowId, const Text& notice);
    void applyIdentity(qint64 rowId, const MediaIdentity& identity);
    void applyOutcome(qint64 rowId, const DownloadOutcome& outcome);
    bool takingRows() const { return startPending_ || 时钟3->period() > 0; }

    RunSettings settings_;
    SettingsSource settingsSource_;
    RunState runState_;
    TrackTable tracks_;
    QWebEngineProfile* profile_;
    QWebEnginePage* page_;
    DownloadThreads threads_;
    MediaLinkReader* linkReader_; // reads a link again after a failure
    std::unique_ptr<Extraction> extraction_;
    uint64_t extractions_ = 0; // started so far
    int freshLinkReads_ = 0;
    bool shutDown_ = false;
    bool pollInFlight_ = false;
    bool startPending_ = false; // 开始下载's pause after the first row is running
    bool resolveOnly_ = false;
    // The page the browser showed before the current row's page was asked for:
    // a read from it belongs to the previous row and is not taken.
    QString previousPage_;
    QString requestedPage_;
    // Bytes each running download had at the previous watchdog tick.
    std::map<int64_t, int64_t> watchedBytes_;
    // Rows with a download in hand: running, between attempts or reading a fresh link.
    std::set<int64_t> activeRows_;
    // The fast mode.
    bool fastTaking_ = false;            // taking rows as downloads end
    bool acquiring_ = false;             // the current row's page is being read for its link
    std::map<int64_t, Text> prefetched_; // links read ahead, by row id
    int64_t prefetching_ = 0;            // the row being read ahead; 0 for none
    bool awaitingReadAhead_ = false;     // the current row waits for its read ahead
};

} // namespace zd
