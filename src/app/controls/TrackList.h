#pragma once
// The track list on the window: a view of the run's track table (its
// columns as TrackTable numbers them), sized and behaving as the list always
// has. A click on the BPM or 调性 header sorts the rows by it (again: the
// other way round), a click on another header puts them back in the table's
// order. The table's rows stay where they are: the list shows them through a
// sorting model, so a row of the list is not a row of the table; the calls
// below answer in the table's rows, which the run knows.

#include <QTableView>

class QSortFilterProxyModel;

namespace zd {

class TrackList : public QTableView {
    Q_OBJECT
public:
    // Shows the run's list (BatchRun::listModel), which outlives the list.
    explicit TrackList(QAbstractItemModel* tracks, QWidget* parent = nullptr);

    // The table's row of an index of the list (model()'s); -1 for none.
    int tableRow(const QModelIndex& shown) const;
    // The table's row at pos in the viewport; -1 off the rows.
    int tableRowAt(const QPoint& pos) const;
    // The table's row that is selected; -1 when none is.
    int selectedTableRow() const;
    // Where the list shows the table's row, in column; invalid for no such row.
    QModelIndex shownIndex(int tableRow, int column) const;

    // Sorts the rows by column (TrackTable::bpmColumn or keyColumn), or puts
    // them back in the table's order (any other column, -1 say). The list
    // stays sorted as the run fills in what it hears.
    void sortRows(int column, Qt::SortOrder order = Qt::AscendingOrder);
    // The column the rows are sorted by; -1 in the table's order.
    int sortedColumn() const;

private:
    void headerClicked(int column);

    QSortFilterProxyModel* order_;
};

} // namespace zd
