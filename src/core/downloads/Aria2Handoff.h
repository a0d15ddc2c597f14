#pragma once
// The hand-off of media links to an aria2 daemon, instead of downloading them.
// The calls go, one after another, to a worker thread of this owner's own; their
// results come back to the UI thread, both ways through a hand-off queue. A row handed over ends once:
// 已交给aria2 with the daemon's gid, 下载完成 when a complete file of its
// name is in the folder already (nothing is sent), or 下载错误 with the reason:
// the daemon's, or why it was not sent (something of its name in the folder
// that is no regular file, a proxy aria2 cannot use).

#include "aria2/Aria2Entry.h"
#include "core/RowNote.h"
#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "core/threads/HandoffQueue.h"
#include "download/TrackDownload.h"

#include <QObject>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zd {

// What both hand-offs (the daemon's call and the input file) send for the
// record's media link under settings: its file, folder, headers, the proxy and
// the speed limit.
Aria2Entry aria2EntryFor(const TrackRecord& record, const Text& mediaUrl, const RunSettings& settings);
// Why both hand-offs keep an entry from aria2, in the user's words (UTF-8):
// a proxy aria2 cannot use (it would fetch the media from the user's own
// address), or something of the entry's name in the folder that is no regular
// file (aria2 would follow it). Empty when the entry may go.
std::string aria2Refusal(const Text& proxy, const Aria2Entry& entry);

class Aria2Handoff : public QObject {
    Q_OBJECT
public:
    // rpcUrl: the daemon's JSON-RPC address (UTF-8); secret: its --rpc-secret, or empty.
    Aria2Handoff(TrackTable& tracks, std::string rpcUrl, std::string secret, QObject* parent = nullptr);
    ~Aria2Handoff() override; // shutdown()

    // Asks the daemon for its version: daemonChecked follows.
    void checkDaemon();
    // Hands the row's media link (a web address) over, to be saved where and
    // as the download would save it. A row with a call out keeps that one.
    void send(int64_t rowId, const Text& mediaUrl, const RunSettings& settings);
    // Rows handed over whose call has not ended.
    int inFlight() const { return static_cast<int>(pending_.size()); }
    // Cancels the running call and joins the worker (at exit); nothing is sent afterwards.
    void shutdown();

signals:
    // The daemon answered as aria2 does (ok), or why not in plain words (UTF-8).
    void daemonChecked(bool ok, const std::string& cause);
    void rowNoted(qint64 rowId, const zd::RowNote& note);
    // The daemon took the row's link and named its download gid; rowFinished follows.
    void rowHandedOff(qint64 rowId, const zd::Text& gid);
    // The row's call ended; also for a row deleted meanwhile (rowExists false).
    void rowFinished(qint64 rowId, bool ok, bool rowExists);

private:
    struct Call {
        bool versionCheck = false;
        int64_t rowId = 0;
        DownloadJob job; // the download's request, to look for a complete file first
        Aria2Entry entry;
    };
    struct Result {
        bool versionCheck = false;
        int64_t rowId = 0;
        bool complete = false; // the file was in the folder already
        std::string refusal;   // why the row was not sent, in the user's words (UTF-8)
        std::string gid;
        std::string error;
    };

    void work(); // the worker thread
    void deliverResults();
    void apply(const Result& result);

    TrackTable& tracks_;
    const std::string url_;
    const std::string secret_;
    std::set<int64_t> pending_; // the UI thread's only
    bool shutDown_ = false;     // the UI thread's only

    CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
    HandoffQueue<Call> calls_;     // to the worker
    HandoffQueue<Result> results_; // from the worker
    std::thread worker_;           // last: it starts once everything above is made
};

} // namespace zd
