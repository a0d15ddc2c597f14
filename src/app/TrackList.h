#pragma once
// The track list on the window: a view of the run's track table, with the
// table's calls at hand so that the window reads and writes rows the same
// way everywhere. Rows are addressed by 0-based index; each also carries an
// id that stays with it while rows above it come and go.

#include "core/TrackTable.h"
#include "text/Text.h"

#include <QTableView>

#include <cstdint>
#include <memory>

namespace zd {

class TrackList : public QTableView {
    Q_OBJECT
public:
    enum Column {
        numberColumn = TrackTable::numberColumn,
        nameColumn = TrackTable::nameColumn,
        linkColumn = TrackTable::linkColumn,
        stateColumn = TrackTable::stateColumn,
        progressColumn = TrackTable::progressColumn
    };

    // Shows table; without one the list keeps a table of its own.
    explicit TrackList(TrackTable* table = nullptr, QWidget* parent = nullptr);
    ~TrackList() override;

    TrackTable& table() const { return *table_; }
    int rowCount() const { return table_->rowCount(); }

    // Appends a row of empty cells and answers its index.
    int addRow() { return table_->appendRow({}); }
    int appendRow(const Text& number, const Text& name, const Text& link, RowState state);
    // Empty for a cell that does not exist.
    Text cellText(int row, int column) const { return table_->cellText(row, column); }
    // Ignored for a cell that does not exist.
    void setCellText(int row, int column, const Text& text) { table_->setCellText(row, column, text); }
    void deleteRow(int row) { table_->deleteRow(row); }
    void deleteAllRows() { table_->deleteAllRows(); }

    // Ids start at 1; 0 for a row that does not exist.
    int64_t rowId(int row) const { return table_->rowId(row); }
    // -1 once the row is gone.
    int rowOfId(int64_t id) const { return table_->rowOfId(id); }

private:
    std::unique_ptr<TrackTable> ownTable_;
    TrackTable* table_;
};

} // namespace zd
