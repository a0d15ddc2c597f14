#pragma once
// The batch the window keeps between sessions: the list with its states and
// the current row, the category address and the settings, in one JSON file
// in the per-user data folder. A write goes to a temporary file that is
// synced and then renamed over the old one, so a crash leaves either the old
// list or the new one; writes come at most about once a second, and all but
// the last one at exit are made on a thread of their own. A file that cannot
// be read is moved aside (".bad"), never overwritten.
//
// One window keeps the list: the first to load it holds a lock beside it
// ("list.json.lock") for its life; a second window reads the list but never
// writes it.

#include "core/RunSettings.h"
#include "core/TrackTable.h"
#include "core/threads/HandoffQueue.h"
#include "text/Text.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zd {

struct SavedBatch {
    Text address; // what 编辑框1 held
    // The settings the list keeps (see KeptSettings); a loaded list's record is
    // the window's, beside the list.
    RunSettings settings;
    int32_t currentRow = 0;
    std::vector<SharedRecord> rows; // number, name, link, state, site root, size, validator, album
};

QByteArray savedBatchJson(const SavedBatch& batch);
// Replaces path with bytes, for its owner's eyes only (replaceFileAtomically);
// false (and path as it was) when that fails.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);
// Nothing when the bytes are not a list this program wrote; error says why.
std::optional<SavedBatch> parseSavedBatch(const QByteArray& json, QString* error = nullptr);

class SavedList : public QObject {
    Q_OBJECT
public:
    explicit SavedList(QString path, QObject* parent = nullptr);
    ~SavedList() override; // writes what is still pending and waits for it

    const QString& path() const { return path_; }

    struct Loaded {
        std::optional<SavedBatch> batch; // nothing when there was no file or it was unreadable
        QString movedAside;              // where an unreadable file went; empty otherwise
        bool readOnly = false;           // another window keeps the list: it is never written from here
    };
    // Reads the list and takes it for this object's life, unless another one (in
    // this process or another) has it already.
    Loaded load();

    // Where the batch to write is read from when a write is due; called on
    // this object's thread.
    void setSource(std::function<SavedBatch()> source) { source_ = std::move(source); }
    // Something changed: a write follows within about a second.
    void scheduleSave();
    // The batch is read now and written on a thread of its own, so that a
    // long list never holds up the window (after 删除全部, a new extraction).
    void saveSoon();
    // Reads and writes now, on this thread (at exit); false when the file
    // could not be written.
    bool saveNow();
    // Waits until what saveSoon and scheduleSave started is on disk.
    void flush();

private:
    struct Snapshot {
        uint64_t sequence = 0; // a later read has a higher number
        SavedBatch batch;
    };
    std::optional<Snapshot> takeSnapshot();
    // Writes snapshot unless a later one is on disk already.
    bool write(const Snapshot& snapshot);
    void writerLoop();
    // False while another object holds the list's lock.
    bool claim();

    QString path_;
    std::function<SavedBatch()> source_;
    QTimer saveDelay_;
    bool loaded_ = false; // nothing is written over a file that was never read
    int lockFd_ = -1;     // "<path>.lock", locked while this object keeps the list
    uint64_t taken_ = 0;  // snapshots taken so far
    uint64_t queued_ = 0; // the sequence of the last one handed to the writer

    std::mutex fileMutex_; // one write of the file at a time
    std::condition_variable written_;
    uint64_t onDisk_ = 0;  // under fileMutex_: the sequence of the batch last written
    uint64_t handled_ = 0; // under fileMutex_: the latest sequence written, or given up on

    HandoffQueue<Snapshot> snapshots_; // to the writer
    std::thread writer_;               // started with the first background write
};

} // namespace zd
