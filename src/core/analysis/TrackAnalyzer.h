#pragma once
// Listens to the tracks a run completes, on worker threads of its own (at most
// one fewer than the machine's cores, so that the downloads and the window
// always have one): the file is analysed as it lies in the save folder, its
// tags written when the run writes tags, and what was found kept in the
// folder's catalogue, where a track whose audio the library holds already is
// found. A track the catalogue has heard already is not analysed again: what
// it keeps is the answer. Given up (a stop, the program's end), an analysis
// under way ends without writing anything: a file is tagged whole or not at
// all, and the catalogue does not count it heard, so a later run takes it up.

#include "analysis/TempoRange.h"
#include "core/HeardTrack.h"
#include "core/threads/HandoffQueue.h"
#include "download/TrackDownload.h"
#include "text/Text.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zd {

class LibraryCatalogue;

struct AnalysisJob {
    int64_t rowId = 0;
    std::filesystem::path folder; // the save folder
    std::string file;             // the file's name in it (file-system bytes)
    MediaIdentity media;          // what the file was made from, to recognise it once tagged
    bool writeTags = false;
    TempoRange tempoRange;
};

class TrackAnalyzer : public QObject {
    Q_OBJECT
public:
    TrackAnalyzer(LibraryCatalogue& catalogue, QObject* parent = nullptr);
    ~TrackAnalyzer() override; // gives up what is under way and joins the workers

    // Worker threads at most: one fewer than the cores, at least one.
    static int workersAtMost();

    void analyse(AnalysisJob job);
    // Jobs not yet answered.
    int inFlight() const { return inFlight_; }
    // Every job asked for so far is given up: each is answered soon,
    // cancelled, without waiting here. Later jobs are analysed as usual.
    void giveUp();
    // giveUp, and the workers end (waited for); analyse starts them again.
    void stop();

signals:
    void heard(const zd::HeardTrack& track);

private:
    using Cancel = std::shared_ptr<std::atomic<bool>>;
    struct Queued {
        AnalysisJob job;
        Cancel cancel; // set when the job is given up
    };
    void work();
    HeardTrack listen(const AnalysisJob& job, const std::atomic<bool>& cancel);
    void deliver();

    LibraryCatalogue& catalogue_;
    std::unique_ptr<HandoffQueue<Queued>> jobs_;
    HandoffQueue<HeardTrack> answers_;
    std::vector<std::thread> workers_;
    std::mutex cancelsMutex_;
    std::vector<Cancel> cancels_; // under cancelsMutex_: the jobs not yet answered
    std::mutex cleanedMutex_;
    std::set<std::string> cleanedFolders_; // under cleanedMutex_: folders rid of left temporaries
    int inFlight_ = 0;                     // on this object's thread
};

} // namespace zd
