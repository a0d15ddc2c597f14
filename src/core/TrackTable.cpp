/*
 * Holds the download list as a Qt table model for the window's views. Rows are shared pointers to
 * const TrackRecord, and every change goes through changeRow, which replaces the row's record with
 * an edited copy. The state, progress, BPM and key cells are worked out from the record each time
 * they are read, while the number, name and link cells are stored texts. Each row gets an id from
 * nextId_ when it is appended; rowOfId finds a row by that id, and the speed meters in meters_ are
 * keyed by it.
 */
#include "core/TrackTable.h"

#include "core/QtText.h"
#include "download/MediaFileName.h"
#include "download/TransferFigures.h"
#include "text/Codec.h"

#include <cstdio>
#include <unordered_set>

namespace zd {
namespace {

// header is UTF-8, as headerData reads it; alignment serves both the cells and the header.
struct ColumnSpec {
    const char* header;
    Qt::Alignment alignment;
};

// Indexed by column number, so the order must follow the table's column constants.
const ColumnSpec columnSpecs[TrackTable::columns] = {
    {"舞曲序号", Qt::AlignLeft | Qt::AlignVCenter},
    {"舞曲名称[右键可删除选中舞曲]", Qt::AlignCenter},
    {"舞曲链接", Qt::AlignCenter},
    {"状态", Qt::AlignCenter},
    {"进度", Qt::AlignCenter},
    {"BPM", Qt::AlignCenter},
    {"调性", Qt::AlignCenter},
};

// The cells that hold a text of the record; the state and progress cells are worked out.
Text TrackRecord::*const cellOf[TrackTable::linkColumn + 1] = {&TrackRecord::number, &TrackRecord::name,
                                                               &TrackRecord::link};

// A complete row shows its size: total when known, otherwise what was received. A row still
// downloading with no figures yet shows nothing, and so does every other state.
Text progressText(const TrackRecord& record) {
    if (record.state == RowState::complete)
        return record.total > 0 || record.received > 0
                   ? utf8ToCp936(sizeText(record.total > 0 ? record.total : record.received))
                   : Text();
    if (record.state != RowState::downloading || (record.received == 0 && record.total == 0))
        return {};
    return utf8ToCp936(progressFigures(record.received, record.total, record.bytesPerSecond));
}

// The progress text without the sizes; the whole text where it has none to leave out.
Text briefProgressText(const TrackRecord& record) {
    // Every case other than a downloading row with figures falls back to the full text.
    if (record.state != RowState::downloading || (record.received == 0 && record.total == 0))
        return progressText(record);
    return utf8ToCp936(briefProgressFigures(record.received, record.total, record.bytesPerSecond));
}

// A bpm of zero or below means none was found, which leaves the cell blank. Otherwise it has one
// decimal, for example 127.96 gives "128.0".
Text bpmText(double bpm) {
    if (bpm <= 0)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", bpm);
    return text;
}

// The Camelot wheel's order (1A, 1B, 2A …): neighbours on it mix.
int keySortValue(const MusicalKey& key) {
    // A key not found sorts after every found key, since the largest found value is 23.
    if (!key.found())
        return 1000;
    // The wheel's number from the tonic: a fifth up is one step on.
    const int step = ((key.minor ? key.tonic + 3 : key.tonic) * 7 + 7) % 12; // C (and Am) is 8
    // Example: tonic 0 in major gives (0*7+7)%12 = 7 and a value of 15. Tonic 9 in minor becomes
    // 12, and (12*7+7)%12 = 7 gives a value of 14. The minor thus sorts just before the major that
    // shares its step.
    return step * 2 + (key.minor ? 0 : 1);
}

} // namespace

// The texts are code page 936 bytes, like every Text the table shows. A state outside the switch
// gives an empty text.
Text rowStateText(RowState state) {
    switch (state) {
    case RowState::waiting:
        return "\xB5\xC8\xB4\xFD\xCF\xC2\xD4\xD8"; // 等待下载
    case RowState::downloading:
        return "\xD5\xFD\xD4\xDA\xCF\xC2\xD4\xD8"; // 正在下载
    case RowState::complete:
        return "\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9"; // 下载完成
    case RowState::failed:
        return "\xCF\xC2\xD4\xD8\xB4\xED\xCE\xF3"; // 下载错误
    case RowState::handedOff:
        return "\xD2\xD1\xBD\xBB\xB8\xF8"
               "aria2"; // 已交给aria2
    }
    return {};
}

TrackTable::TrackTable(QObject* parent) : QAbstractTableModel(parent) {}

// The table is flat: an index that is valid has no child rows.
int TrackTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TrackTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

// Each role is worked out from the row's current record. An index past the last row or column
// gives an empty variant.
QVariant TrackTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !exists(index.row()) || index.column() >= columns)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return toQString(cellText(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columnSpecs[index.column()].alignment);
    // A percent is given only while downloading; every other state gives an empty variant.
    if (role == percentRole && index.column() == progressColumn) {
        const TrackRecord& record = *rows_[static_cast<size_t>(index.row())];
        const std::optional<int> percent =
            record.state == RowState::downloading ? progressPercent(record.received, record.total) : std::nullopt;
        return percent ? QVariant(*percent) : QVariant();
    }
    // The brief role leaves the sizes out, and the tool tip gives the full text.
    if (index.column() == progressColumn && (role == briefRole || role == Qt::ToolTipRole)) {
        const TrackRecord& record = *rows_[static_cast<size_t>(index.row())];
        const Text text = role == briefRole ? briefProgressText(record) : progressText(record);
        return text.empty() ? QVariant() : QVariant(toQString(text));
    }
    // BPM and key sort as numbers, so 95 comes before 120. Every other column sorts by its shown
    // text.
    if (role == sortRole) {
        const TrackRecord& record = *rows_[static_cast<size_t>(index.row())];
        if (index.column() == bpmColumn)
            return record.bpm;
        if (index.column() == keyColumn)
            return keySortValue(record.key);
        return toQString(cellText(index.row(), index.column()));
    }
    // The mark of a duplicate names the file the library holds already.
    if (role == Qt::ToolTipRole && index.column() == stateColumn &&
        !rows_[static_cast<size_t>(index.row())]->duplicateOf.empty())
        return QStringLiteral("<p style='white-space:pre'>与已有的文件相同：%1</p>")
            .arg(QString::fromStdString(rows_[static_cast<size_t>(index.row())]->duplicateOf).toHtmlEscaped());
    // Where the track goes: two tracks of one name are saved under two names.
    if (role == Qt::ToolTipRole && index.column() == nameColumn)
        // Written as escaped rich text: a tool tip would take a name that looks like markup as markup.
        return QStringLiteral("<p style='white-space:pre'>保存为：%1</p>")
            .arg(toQString(rows_[static_cast<size_t>(index.row())]->fileName).toHtmlEscaped());
    return {};
}

// Only the horizontal header has texts; row headers are empty.
QVariant TrackTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(columnSpecs[section].header);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columnSpecs[section].alignment);
    return {};
}

Qt::ItemFlags TrackTable::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Only the number can be edited in place, and an edit changes only what is shown.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == numberColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// The edited text is stored in the record through setCellText, which also signals the change.
bool TrackTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != numberColumn || !exists(index.row()))
        return false;
    setCellText(index.row(), numberColumn, fromQString(value.toString()));
    return true;
}

// The new row is always last, so its row is rowCount() - 1 after the append.
int TrackTable::appendRow(TrackRecord record) {
    std::vector<TrackRecord> one;
    one.push_back(std::move(record));
    appendRows(std::move(one));
    return rowCount() - 1;
}

// Ids are given here, replacing any the records carry. The whole batch is one insertion for the
// views.
void TrackTable::appendRows(std::vector<TrackRecord> records) {
    if (records.empty())
        return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
    for (TrackRecord& record : records) {
        record.id = nextId_++;
        rows_.push_back(std::make_shared<const TrackRecord>(std::move(record)));
    }
    endInsertRows();
}

// The state cell adds the duplicate mark after the state's text. Columns up to linkColumn read
// their stored text through cellOf.
Text TrackTable::cellText(int row, int column) const {
    if (!exists(row) || column < 0 || column >= columns)
        return {};
    const TrackRecord& record = *rows_[static_cast<size_t>(row)];
    if (column == stateColumn)
        return record.duplicateOf.empty() ? rowStateText(record.state)
                                          : rowStateText(record.state) + utf8ToCp936("（重复）");
    if (column == bpmColumn)
        return bpmText(record.bpm);
    if (column == keyColumn)
        return keyText(record.key, keyNotation_);
    return column == progressColumn ? progressText(record) : record.*cellOf[column];
}

// Only the stored text cells, from the number to the link, can be set. The other cells are worked
// out.
void TrackTable::setCellText(int row, int column, const Text& text) {
    if (!exists(row) || column < 0 || column > linkColumn)
        return;
    changeRow(row).*cellOf[column] = text;
    emit dataChanged(index(row, column), index(row, column));
}

// One signal spans the state through the key columns: the duplicate mark shows in the state cell,
// and the BPM and key cells change too.
void TrackTable::setListening(int row, double bpm, const MusicalKey& key, const std::string& duplicateOf) {
    if (!exists(row))
        return;
    TrackRecord& record = changeRow(row);
    record.bpm = bpm;
    record.key = key;
    record.duplicateOf = duplicateOf;
    emit dataChanged(index(row, stateColumn), index(row, keyColumn));
}

// Rows store no notation; the key cells are only repainted and read the new one.
void TrackTable::setKeyNotation(KeyNotation notation) {
    if (notation == keyNotation_)
        return;
    keyNotation_ = notation;
    if (!rows_.empty())
        emit dataChanged(index(0, keyColumn), index(rowCount() - 1, keyColumn));
}

std::optional<RowState> TrackTable::state(int row) const {
    return exists(row) ? std::optional<RowState>(rows_[static_cast<size_t>(row)]->state) : std::nullopt;
}

void TrackTable::setState(int row, RowState state) {
    if (!exists(row))
        return;
    changeRow(row).state = state;
    // The progress cell reads the state too.
    emit dataChanged(index(row, stateColumn), index(row, progressColumn));
}

// Each row's speed comes from its own meter, which is found by row id. The caller's bytesPerSecond
// is used only when the meter gives no positive figure.
void TrackTable::setTransfer(int row, int64_t received, int64_t total, double bytesPerSecond) {
    if (!exists(row))
        return;
    TrackRecord& record = changeRow(row);
    SpeedMeter& meter = meters_[record.id];
    meter.add(SpeedMeter::Clock::now(), received);
    const double recent = meter.bytesPerSecond();
    record.received = received;
    record.total = total;
    record.bytesPerSecond = recent > 0 ? recent : bytesPerSecond;
    emit dataChanged(index(row, progressColumn), index(row, progressColumn));
}

// Stores the size and validator. The size also feeds the progress text the next time it is read.
void TrackTable::setIdentity(int row, int64_t total, const Text& validator) {
    if (!exists(row))
        return;
    TrackRecord& record = changeRow(row);
    record.total = total;
    record.validator = validator;
}

// An empty name is ignored, and the row keeps the name it had.
void TrackTable::setFileName(int row, const Text& fileName) {
    if (!exists(row) || fileName.empty())
        return;
    changeRow(row).fileName = fileName;
}

// The row's pointer is replaced by an edited copy, so anyone still holding the old shared pointer
// keeps the old values.
TrackRecord& TrackTable::changeRow(int row) {
    SharedRecord& shared = rows_[static_cast<size_t>(row)];
    auto changed = std::make_shared<TrackRecord>(*shared);
    shared = changed;
    return *changed;
}

// True when the file name is not what mediaFileName makes of the track name, for example a later
// row that giveFileNames numbered.
bool TrackRecord::renamed() const {
    return fileName != mediaFileName(name);
}

// Names are kept in row order, so an earlier row keeps its name and a later one gives way. A name
// that is empty, not a safe media file name, or already taken is replaced by a free one. That name
// is checked against the names taken so far.
void giveFileNames(std::vector<TrackRecord>& records) {
    // Two tracks of one name never share a file: the later row is numbered.
    std::unordered_set<Text> taken;
    for (TrackRecord& record : records) {
        if (record.fileName.empty() || !isSafeMediaFileName(record.fileName) || taken.count(record.fileName))
            record.fileName =
                freeMediaFileName(record.name, [&taken](const Text& fileName) { return taken.count(fileName) > 0; });
        taken.insert(record.fileName);
    }
}

const TrackRecord* TrackTable::record(int row) const {
    return exists(row) ? rows_[static_cast<size_t>(row)].get() : nullptr;
}

// The row's speed meter goes with it.
void TrackTable::deleteRow(int row) {
    if (!exists(row))
        return;
    beginRemoveRows({}, row, row);
    meters_.erase(rows_[static_cast<size_t>(row)]->id);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

// nextId_ is not reset, so rows added later never reuse an earlier id.
void TrackTable::deleteAllRows() {
    beginResetModel();
    rows_.clear();
    meters_.clear();
    endResetModel();
}

// Restored rows have no live transfer, so their received bytes and speed start from zero.
void TrackTable::restoreRows(std::vector<TrackRecord> records) {
    for (TrackRecord& record : records) {
        // The download was cut off with the program: its partial file continues.
        if (record.state == RowState::downloading)
            record.state = RowState::waiting;
        record.received = 0;
        record.bytesPerSecond = 0;
    }
    // Kept names stay.
    giveFileNames(records);
    appendRows(std::move(records));
}

// Every failed row goes back to waiting. The result is the first of them, or -1 when none had
// failed.
int TrackTable::retryFailedRows() {
    int first = -1;
    for (int row = 0; row < rowCount(); ++row) {
        if (state(row) != RowState::failed)
            continue;
        setState(row, RowState::waiting);
        if (first < 0)
            first = row;
    }
    return first;
}

// A row out of range gives 0.
int64_t TrackTable::rowId(int row) const {
    return exists(row) ? rows_[static_cast<size_t>(row)]->id : 0;
}

// The search is linear over the rows and gives -1 when no row has the id.
int TrackTable::rowOfId(int64_t id) const {
    for (size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row]->id == id)
            return static_cast<int>(row);
    return -1;
}

} // namespace zd
