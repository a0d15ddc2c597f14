#pragma once
// The command-line face: runs a whole batch of the run core with no window.
// Options become the run's settings (HeadlessSettings); the core's signals
// become what one writer tells (RunEvents: terminal lines or JSON objects);
// the end becomes the exit status.

#include "cli/HeadlessOptions.h"
#include "cli/RunEvents.h"
#include "core/BatchRun.h"
#include "core/SettingsFile.h"
#include "core/WatchRounds.h"
#include "text/Text.h"

#include <QElapsedTimer>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zd {

class HeadlessRun : public QObject {
    Q_OBJECT
public:
    static constexpr int exitComplete = 0, exitFailed = 1, exitUsage = 2, exitInterrupted = 130;

    // file: what the settings file gives, under the options.
    explicit HeadlessRun(HeadlessOptions options, FileSettings file = {}, QObject* parent = nullptr);
    ~HeadlessRun() override;

    // Checks what must be right before any request, reads the category pages
    // and starts the batch. An exit status when it is over already (a bad
    // option value, a malformed address, a page that could not be read);
    // nothing while the batch runs on, until finished.
    std::optional<int> begin();

    // SIGINT once: the running track finishes and no other starts. Again, or
    // SIGTERM: the running transfer is cancelled (no partial file is left)
    // and the program ends at once. A watch takes either signal once as
    // SIGINT, and ends with 0 at its next pause.
    void interrupt(int signalNumber);

    // A watch of the subscriptions reads file again before every round: a
    // subscription added or taken out meanwhile (--subscribe, the window)
    // counts from the next round, with no restart of the service.
    void followSettingsFile(std::filesystem::path file) { settingsFile_ = std::move(file); }

    // The run core of the batch (with --list, it reads the category pages only).
    BatchRun* run() { return run_.get(); }

signals:
    void finished(int exitStatus);

private:
    void connectRun();
    std::optional<int> prepareOutput();
    // The addresses the options name, expanded; nothing (with the cause said) for a malformed one.
    std::optional<std::vector<Text>> categoryAddresses();
    std::optional<int> readPages();
    // exitInterrupted, said, once a signal has come: the category page it
    // gave up says nothing of the site. Nothing otherwise.
    std::optional<int> interruptedReading();
    // --watch: the rounds start once the event loop runs.
    std::optional<int> beginWatch();
    // Where a watch's round ends: its line or event, with the rows it downloaded.
    void onRoundEnded(const RoundReport& report);
    // A subscription's turn in a round: its line or event.
    void onTargetEnded(const RoundReport& report);
    // The subscriptions file gives, as targets of the watch.
    std::vector<WatchTarget> subscriptionTargets(const FileSettings& file) const;
    // The round's or the turn's cause: its faulty pages, its refusal, its back-off.
    std::string causeOf(const RoundReport& report) const;
    // A page that could not be read, was refused or lists no track, in words.
    std::string pageFault(const PageResult& page) const;
    // The extracted event, or the line of how many tracks the pages gave.
    void reportListed(const std::vector<PageResult>& pages);
    // --list: the rows of the category pages, printed, and no download.
    std::optional<int> listTracks();
    // Names every page that could not be read, was refused or lists no track
    // (counted in unreadPages_); an exit status when that left no row,
    // otherwise the extracted event (or line), and nothing.
    std::optional<int> reportPages(const std::vector<PageResult>& pages);
    void onProgress(qint64 rowId, const ProgressView& view);
    // --aria2-rpc: the daemon answered (or not) before any page is read.
    void onAria2DaemonChecked(bool ok, const std::string& cause);
    void finish(const RunSummary& summary);
    // --analyze-folder: the folder's complete tracks are listened to; nothing is read from the site.
    std::optional<int> analyzeFolder();
    void onRowHeard(qint64 rowId, const HeardTrack& track);
    // The row's file, as the file system names it.
    std::string savedFile(int row) const;

    HeadlessOptions options_;
    FileSettings file_;
    std::filesystem::path settingsFile_;
    std::unique_ptr<BatchRun> run_;
    std::unique_ptr<RunEvents> events_;  // the one writer of what the run tells
    std::unique_ptr<WatchRounds> watch_; // with --watch; it drives run_
    std::string folder_;                 // as the file system names it, ending in "/"
    int interrupts_ = 0;
    bool pagesRead_ = false; // the batch's category pages are read (and the aria2 daemon answered)
    std::map<qint64, QElapsedTimer> lastProgress_;
    bool finishedOnce_ = false;
    int exitStatus_ = exitComplete;
    int unreadPages_ = 0;     // category pages of the batch that could not be read: their tracks are missing
    bool analysing_ = false;  // --analyze-folder's tracks are being listened to: its runEnded ends the program
    FolderAnalysis analysis_; // what --analyze-folder's tracks gave
};

} // namespace zd
