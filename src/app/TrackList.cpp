#include "app/TrackList.h"

#include <QHeaderView>

namespace zd {
namespace {

// The name and link columns gave up room for the progress column.
const int columnWidths[TrackTable::columns] = {60, 225, 225, 80, 170};

} // namespace

TrackList::TrackList(TrackTable* table, QWidget* parent)
    : QTableView(parent), ownTable_(table ? nullptr : std::make_unique<TrackTable>()),
      table_(table ? table : ownTable_.get()) {
    setModel(table_);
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
}

TrackList::~TrackList() {
    // The view lets go of its own table before the table goes.
    setModel(nullptr);
}

int TrackList::appendRow(const Text& number, const Text& name, const Text& link, RowState state) {
    TrackRecord record;
    record.number = number;
    record.name = name;
    record.link = link;
    record.state = state;
    return table_->appendRow(std::move(record));
}

} // namespace zd
