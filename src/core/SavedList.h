#pragma once
// The batch the window keeps between sessions: the list with its states and
// the current row, the category address and the settings, in one JSON file
// in the per-user data folder. A write goes to a temporary file that is
// synced and then renamed over the old one, so a crash leaves either the old
// list or the new one; writes come at most about once a second. A file that
// cannot be read is moved aside (".bad"), never overwritten.

#include "core/TrackTable.h"
#include "text/Text.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

struct SavedBatch {
    Text address; // what 编辑框1 held
    Text saveFolder;
    Text intervalSeconds = "15";
    bool watchdog = false;
    Text watchdogSeconds = "60";
    bool skipExisting = true;
    bool fastMode = false;
    int32_t parallel = 1;
    int32_t currentRow = 0;
    std::vector<TrackRecord> rows; // number, name, link, state, site root, size and validator
};

QByteArray savedBatchJson(const SavedBatch& batch);
// Nothing when the bytes are not a list this program wrote; error says why.
std::optional<SavedBatch> parseSavedBatch(const QByteArray& json, QString* error = nullptr);

class SavedList : public QObject {
    Q_OBJECT
public:
    explicit SavedList(QString path, QObject* parent = nullptr);
    ~SavedList() override; // writes what is still pending

    const QString& path() const { return path_; }

    struct Loaded {
        std::optional<SavedBatch> batch; // nothing when there was no file or it was unreadable
        QString movedAside;              // where an unreadable file went; empty otherwise
    };
    Loaded load();

    // Where the batch to write is read from when a write is due.
    void setSource(std::function<SavedBatch()> source) { source_ = std::move(source); }
    // Something changed: a write follows within about a second.
    void scheduleSave();
    // Writes now (at exit, and after 删除全部); false when the file could not be written.
    bool saveNow();

private:
    QString path_;
    std::function<SavedBatch()> source_;
    QTimer delay_;
    bool loaded_ = false; // nothing is written over a file that was never read
};

} // namespace zd
