#pragma once
// The batch's tracks: one row per track with its number, name, page link and
// state, the site it came from, and the bytes of its download. Rows are
// addressed by 0-based index; each also carries an id that stays with it
// while rows above it come and go. A Qt item model, so that a window can show
// it as it is; the command line reads it through the same calls.

#include "analysis/MusicalKey.h"
#include "download/SpeedMeter.h"
#include "extract/RowState.h"
#include "text/Text.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

struct TrackRecord {
    int64_t id = 0; // from 1; given by the table
    Text number;    // as shown; only this can be edited in place
    Text name;
    Text link; // absolute address of the track's page
    RowState state = RowState::waiting;
    Text siteRoot;        // the site's root address of the category page it came from: its download's Referer
    Text album;           // that page's title, else its address: the album a tagged file is given
    Text category;        // the address of the category page that listed it; empty in a list kept before
    int64_t received = 0; // bytes of the running or last download
    int64_t total = 0;    // 0 while unknown
    double bytesPerSecond = 0;
    Text validator; // the media's ETag or Last-Modified, to tell whether a partial file still fits
    // The file it is saved as inside the save folder: the cleaned name with
    // ".mp4", numbered " (2)", " (3)"… when an earlier row has that name
    // already. Given when the row is listed (giveFileNames).
    Text fileName;
    // A file at fileName that is not known to be this track's is never
    // replaced: the complete download takes the next free name instead. Set
    // for a list made with the library's catalogue, unless the catalogue says
    // that file is this track's own.
    bool keepsOthersFiles = false;
    // What listening to the complete file found (a run with analysis): none yet
    // while bpm is 0 and the key not found.
    double bpm = 0;
    MusicalKey key;
    // The file of another track of the library with the same audio (UTF-8); empty for none.
    std::string duplicateOf;
    // Saved under another name than its track's own (an earlier row has that name).
    bool renamed() const;
};

// The words a person reads for state: the list's 状态 column and the command
// line's lines and events.
Text rowStateText(RowState state);

// Gives every record of a list a file name no other record has: a safe name
// it comes with stays unless an earlier record took it; the others get their
// track's name, numbered where an earlier record has it. Done where a list is
// made (off the window's thread for an extraction), not row by row in the table.
void giveFileNames(std::vector<TrackRecord>& records);

// A row as it was at one moment: the table never changes a record it has
// handed out; a change gives the row a new one. So a copy of the whole list
// costs a pointer per row, and may be read on another thread.
using SharedRecord = std::shared_ptr<const TrackRecord>;

class TrackTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        numberColumn = 0,
        nameColumn = 1,
        linkColumn = 2,
        stateColumn = 3,
        progressColumn = 4,
        bpmColumn = 5,
        keyColumn = 6
    };
    static constexpr int columns = 7;
    // Beyond Qt's roles: the progress cell's percent (an int, 0..100) while
    // its row downloads a file of known size, for a view to draw as a bar;
    // nothing otherwise (the cell's text is all there is to show).
    // briefRole: the progress cell's text without the sizes ("42%  1.2 MB/s"),
    // for a cell too narrow for all of it; the tool tip then holds the whole.
    // sortRole: what a view sorts the row by in that column (the tempo as a
    // number, the key in the order of the Camelot wheel).
    enum Role { percentRole = Qt::UserRole + 1, briefRole, sortRole };

    explicit TrackTable(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Appends record (its id is given here) and answers its index.
    int appendRow(TrackRecord record);
    // Appends records at once (a whole page of them: one insertion for the views).
    void appendRows(std::vector<TrackRecord> records);
    // Empty for a cell that does not exist; writes to one are ignored. The
    // state and progress cells are worked out from the row's state and bytes
    // (percent, sizes and speed while it downloads, the file's size once
    // complete) and are written through setState and setTransfer.
    Text cellText(int row, int column) const;
    void setCellText(int row, int column, const Text& text);
    // Nothing for a row that does not exist.
    std::optional<RowState> state(int row) const;
    void setState(int row, RowState state);
    // A progress report: the speed kept is the average over the last few
    // seconds (bytesPerSecond, the average since the start, is the fallback
    // until there is one).
    void setTransfer(int row, int64_t received, int64_t total, double bytesPerSecond);
    void setIdentity(int row, int64_t total, const Text& validator);
    // What listening to the row's file found.
    void setListening(int row, double bpm, const MusicalKey& key, const std::string& duplicateOf);
    // How the 调性 column writes keys.
    void setKeyNotation(KeyNotation notation);
    // The file the row's download was saved as, when it had to take another name.
    void setFileName(int row, const Text& fileName);
    const TrackRecord* record(int row) const;
    // Every row as it is now.
    const std::vector<SharedRecord>& records() const { return rows_; }
    void deleteRow(int row);
    void deleteAllRows();
    // Appends a list kept from an earlier session: rows that were downloading
    // wait again (their partial files continue), no row shows a transfer, and
    // a list from before names were kept, or edited by hand, gets them anew.
    void restoreRows(std::vector<TrackRecord> records);
    // Every failed row waits again; answers the first of them, -1 for none.
    int retryFailedRows();

    // 0 for a row that does not exist.
    int64_t rowId(int row) const;
    // -1 once the row is gone.
    int rowOfId(int64_t id) const;

private:
    bool exists(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
    // The row's record, made new so that a copy handed out stays as it was.
    TrackRecord& changeRow(int row);

    std::vector<SharedRecord> rows_;
    std::map<int64_t, SpeedMeter> meters_; // by row id, for rows that have reported
    int64_t nextId_ = 1;
    KeyNotation keyNotation_ = KeyNotation::standard;
};

} // namespace zd
