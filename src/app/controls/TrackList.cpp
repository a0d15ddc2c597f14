#include "app/controls/TrackList.h"

#include "app/controls/ProgressBarDelegate.h"
#include "core/TrackTable.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>

namespace zd {
namespace {

// The link column, read least, gave up room for the progress column, then for the narrow BPM and 调性.
const int columnWidths[TrackTable::columns] = {60, 225, 131, 80, 170, 50, 44};

bool sortable(int column) {
    return column == TrackTable::bpmColumn || column == TrackTable::keyColumn;
}

} // namespace

TrackList::TrackList(QAbstractItemModel* tracks, QWidget* parent)
    : QTableView(parent), order_(new QSortFilterProxyModel(this)) {
    // Sorted by what the table gives for it (the tempo as a number, the key on
    // the Camelot wheel), not by the words shown; rows of one tempo keep their order.
    order_->setSortRole(TrackTable::sortRole);
    order_->setSourceModel(tracks);
    setModel(order_);
    for (int column = 0; column < TrackTable::columns; ++column)
        setColumnWidth(column, columnWidths[column]);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    // Qt's own sorting would sort by every column: only the tempo and the key are worth an order.
    setSortingEnabled(false);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TrackList::headerClicked);
    setShowGrid(true);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A bar per downloading row reads at a glance in a list of hundreds.
    setItemDelegateForColumn(TrackTable::progressColumn, new ProgressBarDelegate(this));
}

int TrackList::tableRow(const QModelIndex& shown) const {
    if (!shown.isValid() || shown.model() != order_)
        return -1;
    return order_->mapToSource(shown).row();
}

int TrackList::tableRowAt(const QPoint& pos) const {
    return tableRow(indexAt(pos));
}

int TrackList::selectedTableRow() const {
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : tableRow(selected.first());
}

QModelIndex TrackList::shownIndex(int tableRow, int column) const {
    return order_->mapFromSource(order_->sourceModel()->index(tableRow, column));
}

void TrackList::sortRows(int column, Qt::SortOrder order) {
    const bool sorted = sortable(column);
    // Unsorted, the proxy follows the table's rows in the order given: ascending is the table's own.
    order_->sort(sorted ? column : -1, sorted ? order : Qt::AscendingOrder);
    horizontalHeader()->setSortIndicatorShown(sorted);
    if (sorted)
        horizontalHeader()->setSortIndicator(column, order);
}

int TrackList::sortedColumn() const {
    return order_->sortColumn();
}

void TrackList::headerClicked(int column) {
    // Ascending first; the same header again turns the order round.
    const bool again = order_->sortColumn() == column && order_->sortOrder() == Qt::AscendingOrder;
    sortRows(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
}

} // namespace zd
