#pragma once
// The library's catalogue as the run core uses it: every read and write runs
// on one thread of its own, in the order it was asked, so that the window's
// thread never waits on the disk or on another program's lock. The window's
// thread only posts; a thread that reads pages (an extraction, or the command
// line's main thread, which waits on the network there anyway) may wait for an
// answer. One catalogue is open at a time, the one of the folder last asked for.
//
// What goes wrong is told once, in words for the user: a catalogue that cannot
// be opened (the run then goes on by the folder's files alone), one set aside
// and made anew, a write that failed. A catalogue that could not be opened is
// tried again once retry() is called (a new run or round).

#include "catalogue/Catalogue.h"
#include "core/TrackTable.h"
#include "core/listing/CategoryExtractor.h"
#include "core/threads/HandoffQueue.h"
#include "text/Text.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zd {

class LibraryCatalogue : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(Catalogue& catalogue)>;

    explicit LibraryCatalogue(QObject* parent = nullptr);
    ~LibraryCatalogue() override; // does what was posted, then joins its thread

    // Runs job with the catalogue of folder (file-system bytes; made when
    // missing), or with a closed one when it cannot be opened. post returns at
    // once; call waits for the job, and is never for the window's thread.
    void post(const std::string& folder, Job job);
    void call(const std::string& folder, const Job& job);
    // Waits for everything posted before, then tells what went wrong meanwhile
    // at once: for a face that may wait (the command line before it exits).
    void settle();
    // A catalogue that could not be opened is tried again by the next job.
    void retry();

    // The last step of a list read from the category pages at addresses, in
    // the catalogue (a ListFinisher's work): tracks given up are left out,
    // and said; the tracks the catalogue still owes those pages are added at
    // the end; every row gets a file name no other track of the library holds
    // and is kept as owed; the pages are noted. With the catalogue closed,
    // names are unique within the list. Answers what the user should hear.
    static std::vector<Text> finishList(Catalogue& catalogue, const std::vector<Text>& addresses,
                                        std::vector<TrackRecord>& records, const std::vector<PageResult>& pages);

signals:
    // Something the user should know of the catalogue (code page 936).
    void problem(const zd::Text& words);

private:
    struct Task {
        std::string folder;
        Job job;
        bool mayRepeat = false; // a posted write, tried again while another program holds the lock
    };
    void work();
    void runTask(const Task& task);
    void tell(const std::string& words);

    HandoffQueue<Task> tasks_;
    HandoffQueue<Text> problems_;
    // Only the catalogue's thread touches these.
    Catalogue catalogue_;
    std::string refusedFolder_; // its open failed, and that was told
    std::string lastError_;     // the last write failure told
    void tellProblems();
    std::atomic<bool> retry_{false};
    std::thread thread_;
};

} // namespace zd
