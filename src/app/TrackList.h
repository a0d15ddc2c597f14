#pragma once
// The track list: the only store of tracks, one row per track with its
// number, name, page link and state. Rows are addressed by 0-based index;
// each also carries an id that stays with it while rows above it come and go.

#include "text/Text.h"

#include <QTableWidget>

#include <cstdint>

namespace zd {

class TrackList : public QTableWidget {
    Q_OBJECT
public:
    enum Column { numberColumn = 0, nameColumn = 1, linkColumn = 2, stateColumn = 3 };

    explicit TrackList(QWidget* parent = nullptr);

    // Appends a row of empty cells and answers its index.
    int addRow();
    int appendRow(const Text& number, const Text& name, const Text& link, const Text& state);
    // Empty for a cell that does not exist.
    Text cellText(int row, int column) const;
    // Ignored for a cell that does not exist.
    void setCellText(int row, int column, const Text& text);
    void deleteRow(int row);
    void deleteAllRows();

    // Ids start at 1; 0 for a row that does not exist.
    int64_t rowId(int row) const;
    // -1 once the row is gone.
    int rowOfId(int64_t id) const;

private:
    int64_t nextId_ = 1;
};

} // namespace zd
