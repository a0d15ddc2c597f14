#include "app/TrackList.h"

#include "app/QtText.h"

#include <QHeaderView>

namespace zd {
namespace {

constexpr int idRole = Qt::UserRole;

struct ColumnSpec {
    const char* header;
    int width;
    Qt::Alignment alignment;
};

const ColumnSpec columns[] = {
    {"舞曲序号", 60, Qt::AlignLeft | Qt::AlignVCenter},
    {"舞曲名称[右键可删除选中舞曲]", 300, Qt::AlignCenter},
    {"舞曲链接", 300, Qt::AlignCenter},
    {"状态", 80, Qt::AlignCenter},
};

} // namespace

TrackList::TrackList(QWidget* parent) : QTableWidget(0, 4, parent) {
    for (int column = 0; column < 4; ++column) {
        auto* header = new QTableWidgetItem(QString::fromUtf8(columns[column].header));
        header->setTextAlignment(columns[column].alignment);
        setHorizontalHeaderItem(column, header);
        setColumnWidth(column, columns[column].width);
    }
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

int TrackList::addRow() {
    const int row = rowCount();
    insertRow(row);
    for (int column = 0; column < 4; ++column) {
        auto* item = new QTableWidgetItem;
        item->setTextAlignment(columns[column].alignment);
        // Only the number can be edited in place, and an edit changes only what is shown.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (column == numberColumn)
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        setItem(row, column, item);
    }
    item(row, numberColumn)->setData(idRole, QVariant::fromValue<qint64>(nextId_++));
    return row;
}

int TrackList::appendRow(const Text& number, const Text& name, const Text& link, const Text& state) {
    const int row = addRow();
    setCellText(row, numberColumn, number);
    setCellText(row, nameColumn, name);
    setCellText(row, linkColumn, link);
    setCellText(row, stateColumn, state);
    return row;
}

Text TrackList::cellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? fromQString(cell->text()) : Text{};
}

void TrackList::setCellText(int row, int column, const Text& text) {
    if (QTableWidgetItem* cell = item(row, column))
        cell->setText(toQString(text));
}

void TrackList::deleteRow(int row) {
    if (row >= 0 && row < rowCount())
        removeRow(row);
}

void TrackList::deleteAllRows() {
    setRowCount(0);
}

int64_t TrackList::rowId(int row) const {
    const QTableWidgetItem* cell = item(row, numberColumn);
    return cell ? cell->data(idRole).toLongLong() : 0;
}

int TrackList::rowOfId(int64_t id) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (rowId(row) == id)
            return row;
    }
    return -1;
}

} // namespace zd
