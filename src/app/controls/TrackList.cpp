#include "app/controls/TrackList.h"

#include "app/controls/ProgressBarDelegate.h"
#include "core/TrackTable.h"

#include <QHeaderView>

namespace zd {
namespace {

// The name and link columns gave up room for the progress column.
const int columnWidths[TrackTable::columns] = {60, 225, 225, 80, 170};

} // namespace

TrackList::TrackList(QAbstractItemModel* tracks, QWidget* parent) : QTableView(parent) {
    setModel(tracks);
    for (int column = 0; column < TrackTable::columns; ++column)
        setColumnWidth(column, columnWidths[column]);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    setSortingEnabled(false); // a header click changes nothing
    setShowGrid(true);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A bar per downloading row reads at a glance in a list of hundreds.
    setItemDelegateForColumn(TrackTable::progressColumn, new ProgressBarDelegate(this));
}

} // namespace zd
