#include "analysis/MusicalKey.h"
#include "app/controls/ProgressBarDelegate.h"
#include "app/controls/TrackList.h"
#include "core/QtText.h"
#include "core/TrackTable.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include "support/QtEnvironment.h"

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace zd {
namespace {

const Text trackName = "\xCE\xE8\xC7\xFA"; // 舞曲

// The list shows a table, as the window shows the run's; the rows are put
// into the table, as the run does.
class TrackListTest : public ::testing::Test {
protected:
    int appendRow(const Text& number, const Text& name, const Text& link, RowState state) {
        TrackRecord record;
        record.number = number;
        record.name = name;
        record.link = link;
        record.state = state;
        return table.appendRow(std::move(record));
    }

    TrackTable table;
    TrackList list{&table};
};

TEST_F(TrackListTest, CellsKeepCodePage936TextsByteExactly) {
    const int row = appendRow("1", trackName, "http://h.example/a.html", RowState::waiting);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.cellText(0, TrackTable::numberColumn), "1");
    EXPECT_EQ(table.cellText(0, TrackTable::nameColumn), trackName);
    EXPECT_EQ(list.model()->index(0, TrackTable::nameColumn).data().toString(), QStringLiteral("舞曲"));
    EXPECT_EQ(table.cellText(0, TrackTable::linkColumn), "http://h.example/a.html");
    EXPECT_EQ(table.state(0), RowState::waiting);
    EXPECT_EQ(cp936ToUtf8(table.cellText(0, TrackTable::stateColumn)), "等待下载");

    // The state is the row's own: the words shown follow it, and a write of the cell's text changes nothing.
    table.setState(0, RowState::downloading);
    EXPECT_EQ(list.model()->index(0, TrackTable::stateColumn).data().toString(), QStringLiteral("正在下载"));
    table.setCellText(0, TrackTable::stateColumn, "x");
    EXPECT_EQ(table.state(0), RowState::downloading);

    // Cells that do not exist read empty and ignore writes.
    table.setCellText(1, 0, "x");
    table.setCellText(0, 4, "x");
    EXPECT_EQ(table.cellText(1, 0), "");
    EXPECT_EQ(table.cellText(-1, 0), "");
    EXPECT_EQ(table.rowCount(), 1);

    // A row added empty is filled afterwards, the way an extraction does it.
    EXPECT_EQ(table.appendRow({}), 1);
    EXPECT_EQ(table.cellText(1, TrackTable::nameColumn), "");
}

TEST_F(TrackListTest, RowIdsFollowTheirRowsAndAreNeverReused) {
    appendRow("1", "a", "", RowState::waiting);
    appendRow("2", "b", "", RowState::waiting);
    appendRow("3", "c", "", RowState::waiting);
    const int64_t a = table.rowId(0), b = table.rowId(1), c = table.rowId(2);
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(table.rowId(3), 0);

    table.deleteRow(0);
    EXPECT_EQ(table.rowOfId(a), -1);
    EXPECT_EQ(table.rowOfId(b), 0);
    EXPECT_EQ(table.rowOfId(c), 1);
    EXPECT_EQ(table.cellText(0, TrackTable::nameColumn), "b");

    table.deleteRow(5); // no such row: nothing happens
    EXPECT_EQ(table.rowCount(), 2);

    table.deleteAllRows();
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.rowOfId(b), -1);
    appendRow("1", "d", "", RowState::waiting);
    EXPECT_NE(table.rowId(0), a);
    EXPECT_NE(table.rowId(0), b);
    EXPECT_NE(table.rowId(0), c);
}

// The progress cell gives its percent for a bar only while its row downloads a
// file of known size, and that percent is the one its text shows.
TEST_F(TrackListTest, ProgressCellGivesAPercentOnlyWhileDownloadingAKnownSize) {
    struct Case {
        RowState state;
        int64_t received, total;
        std::optional<int> percent;
        const char* text;
    };
    const Case cases[] = {
        {RowState::waiting, 0, 0, std::nullopt, ""},
        {RowState::downloading, 0, 0, std::nullopt, ""},
        {RowState::downloading, 2048, 0, std::nullopt, "2.0 KB  0 B/s"},
        {RowState::downloading, 250, 1000, 25, "25%  0.2/1.0 KB  0 B/s"},
        {RowState::downloading, 1000, 1000, 100, "100%  1.0/1.0 KB  0 B/s"},
        {RowState::complete, 1000, 1000, std::nullopt, "1.0 KB"},
        {RowState::failed, 300, 1000, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        table.deleteAllRows();
        appendRow("1", "a", "", RowState::waiting);
        table.setTransfer(0, c.received, c.total, 0);
        table.setState(0, c.state);
        const QModelIndex cell = table.index(0, TrackTable::progressColumn);
        const QVariant percent = cell.data(TrackTable::percentRole);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percent.isValid(), c.percent.has_value());
        if (c.percent) {
            EXPECT_EQ(percent.toInt(), *c.percent);
        }
        EXPECT_EQ(cell.data().toString(), QString::fromUtf8(c.text));
        EXPECT_FALSE(table.index(0, TrackTable::stateColumn).data(TrackTable::percentRole).isValid());
    }
}

class ShownTrackListTest : public TrackListTest {
protected:
    void SetUp() override {
        list.resize(764, 248);
        appendRow("1", "b-name", "b-link", RowState::waiting);
        appendRow("2", "a-name", "a-link", RowState::complete);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // The edit key opens the in-place editor where the cell allows it.
    void pressEditKeyOn(int row, int column) {
        list.setCurrentIndex(list.model()->index(row, column));
        QTest::keyClick(&list, Qt::Key_F2);
    }
};

TEST_F(ShownTrackListTest, OnlyTheNumberColumnCanBeEditedInPlace) {
    for (int column : {1, 2, 3}) {
        pressEditKeyOn(0, column);
        EXPECT_EQ(list.viewport()->findChild<QLineEdit*>(), nullptr) << "column " << column;
    }

    const int64_t id = table.rowId(0);
    pressEditKeyOn(0, 0);
    auto* editor = list.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("9"));
    QTest::keyClick(editor, Qt::Key_Return);

    EXPECT_TRUE(test::waitFor([&] { return table.cellText(0, 0) == "9"; }));
    EXPECT_EQ(table.cellText(0, TrackTable::nameColumn), "b-name");
    EXPECT_EQ(table.cellText(0, TrackTable::linkColumn), "b-link");
    EXPECT_EQ(table.state(0), RowState::waiting);
    EXPECT_EQ(table.rowId(0), id);
}

// A downloading row's progress cell is a bar filled to its percent: its left
// end is drawn unlike its right end, where a cell without a bar is even.
TEST_F(ShownTrackListTest, ADownloadingRowsProgressIsDrawnAsABar) {
    appendRow("3", "c-name", "c-link", RowState::downloading);
    table.setTransfer(2, 500, 1000, 0);
    appendRow("4", "d-name", "d-link", RowState::downloading); // size not known yet: no bar
    table.setTransfer(3, 500, 0, 0);
    ASSERT_EQ(table.index(2, TrackTable::progressColumn).data(TrackTable::percentRole).toInt(), 50);

    QAbstractItemDelegate* delegate = list.itemDelegateForIndex(table.index(2, TrackTable::progressColumn));
    QStyleOptionViewItem option;
    option.initFrom(&list);
    EXPECT_FALSE(delegate->sizeHint(option, table.index(2, TrackTable::progressColumn)).isEmpty());

    QImage image(list.viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    list.viewport()->render(&image);
    const auto endsDiffer = [&](int row) {
        const QRect cell = list.visualRect(list.shownIndex(row, TrackTable::progressColumn));
        // Near the ends, clear of the centred text.
        const int y = cell.center().y();
        return image.pixel(cell.left() + cell.width() / 20 + 2, y) !=
               image.pixel(cell.right() - cell.width() / 20 - 2, y);
    };
    EXPECT_TRUE(endsDiffer(2)) << "half done";
    EXPECT_FALSE(endsDiffer(3)) << "size unknown";
    EXPECT_FALSE(endsDiffer(0)) << "waiting";
}

// A bar too narrow for its whole text keeps the percent and the speed, and
// its tool tip holds the sizes too; a bar wide enough shows all of it.
TEST_F(ShownTrackListTest, ANarrowBarShowsThePercentAndSpeedAndItsToolTipTheWhole) {
    appendRow("3", "c-name", "c-link", RowState::downloading);
    table.setTransfer(2, 2'306'867, 5'976'883, 297'472);
    const QModelIndex cell = table.index(2, TrackTable::progressColumn);
    const QString whole = QStringLiteral("38%  2.2/5.7 MB  290.5 KB/s");
    ASSERT_EQ(cell.data().toString(), whole);
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), whole);
    EXPECT_FALSE(table.index(0, TrackTable::progressColumn).data(Qt::ToolTipRole).isValid()) << "waiting";

    const QFontMetrics metrics = list.fontMetrics();
    const int wholeWidth = metrics.horizontalAdvance(whole);
    const struct {
        int width;
        QString shown;
    } cases[] = {
        {wholeWidth, whole},
        {wholeWidth - 1, QStringLiteral("38%  290.5 KB/s")},
        {metrics.horizontalAdvance(QStringLiteral("38%  290.5 KB/s")), QStringLiteral("38%  290.5 KB/s")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressBarDelegate::barText(cell, metrics, c.width), c.shown) << c.width;
    // Narrower still it is cut at its end, the percent first to stay.
    const QString cut =
        ProgressBarDelegate::barText(cell, metrics, metrics.horizontalAdvance(QStringLiteral("38%  29")));
    EXPECT_TRUE(cut.startsWith(QStringLiteral("38%"))) << cut.toStdString();
    EXPECT_FALSE(cut.contains(QStringLiteral("MB"))) << cut.toStdString();
}

// Sorted by BPM or 调性 (the table's sortRole: the tempo as a number, the key
// on the Camelot wheel), the list shows the rows in that order while the table
// keeps its own: whatever row of the list is clicked or selected, it names its
// track's row of the table, also as rows come and go.
class SortedTrackListTest : public ShownTrackListTest {
protected:
    void SetUp() override {
        ShownTrackListTest::SetUp();
        table.deleteAllRows();
        // name, tempo (0: none found), key (tonic, minor; -1: none found)
        const struct {
            const char* name;
            double bpm;
            MusicalKey key;
        } heard[] = {{"w", 128, {9, true}}, {"x", 0, {}}, {"y", 95.5, {4, true}}, {"z", 174, {0, false}}};
        for (const auto& track : heard) {
            const int row = appendRow("0", track.name, "", RowState::complete);
            table.setListening(row, track.bpm, track.key, "");
        }
    }

    // The names in the order the list shows them.
    std::string shownOrder() const {
        std::string names;
        for (int row = 0; row < list.model()->rowCount(); ++row)
            names += list.model()->index(row, TrackTable::nameColumn).data().toString().toStdString();
        return names;
    }
    void clickHeader(int column) {
        QHeaderView* header = list.horizontalHeader();
        const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }
    // The table's row the list shows at its row shown.
    int tableRowShownAt(int shown) const {
        return list.tableRowAt(list.visualRect(list.model()->index(shown, TrackTable::nameColumn)).center());
    }
};

TEST_F(SortedTrackListTest, AHeaderClickSortsByTempoOrKeyAndAnotherPutsTheTablesOrderBack) {
    list.horizontalHeader()->resizeSection(TrackTable::nameColumn, 40); // the BPM and 调性 headers in sight
    clickHeader(TrackTable::bpmColumn);
    EXPECT_EQ(shownOrder(), "xywz") << "no tempo first, then slow to fast";
    EXPECT_EQ(list.sortedColumn(), TrackTable::bpmColumn);
    EXPECT_TRUE(list.horizontalHeader()->isSortIndicatorShown());
    clickHeader(TrackTable::bpmColumn);
    EXPECT_EQ(shownOrder(), "zwyx") << "the same header again: fast to slow";
    clickHeader(TrackTable::keyColumn);
    EXPECT_EQ(shownOrder(), "wzyx") << "8A, 8B, 9A, then no key";
    EXPECT_EQ(list.sortedColumn(), TrackTable::keyColumn);
    clickHeader(TrackTable::stateColumn);
    EXPECT_EQ(shownOrder(), "wxyz") << "the table's order";
    EXPECT_EQ(list.sortedColumn(), -1);
    EXPECT_FALSE(list.horizontalHeader()->isSortIndicatorShown());
    for (int row = 0; row < table.rowCount(); ++row)
        EXPECT_EQ(tableRowShownAt(row), row);
    EXPECT_EQ(cp936ToUtf8(table.cellText(0, TrackTable::nameColumn)), "w") << "the table itself never moves";
}

TEST_F(SortedTrackListTest, ASelectionAndAClickNameTheirTrackInTheTableWhateverTheOrder) {
    list.sortRows(TrackTable::bpmColumn, Qt::DescendingOrder);
    ASSERT_EQ(shownOrder(), "zwyx");
    for (int shown = 0; shown < 4; ++shown) {
        const int row = tableRowShownAt(shown);
        EXPECT_EQ(list.model()->index(shown, TrackTable::nameColumn).data().toString(),
                  toQString(table.cellText(row, TrackTable::nameColumn)));
        EXPECT_EQ(list.shownIndex(row, TrackTable::nameColumn).row(), shown);
    }
    EXPECT_EQ(list.selectedTableRow(), -1);
    list.selectRow(2); // y, the table's third row
    EXPECT_EQ(list.selectedTableRow(), 2);

    // The order changes under the selection: it stays on y.
    list.sortRows(TrackTable::keyColumn);
    ASSERT_EQ(shownOrder(), "wzyx");
    EXPECT_EQ(list.selectedTableRow(), 2);
    // A row above it in the table goes, as 删除选中 of another does: y is the table's second row now.
    table.deleteRow(0);
    EXPECT_EQ(shownOrder(), "zyx");
    ASSERT_EQ(list.selectedTableRow(), 1);
    EXPECT_EQ(cp936ToUtf8(table.cellText(list.selectedTableRow(), TrackTable::nameColumn)), "y");
    // What the run hears later moves its row into place; the selection goes with y.
    table.setListening(1, 95.5, {7, false}, ""); // y in G: 9B, after z's 8B
    table.setListening(0, 0, {2, true}, "");     // x in Dm: 7A, first
    EXPECT_EQ(shownOrder(), "xzy");
    EXPECT_EQ(cp936ToUtf8(table.cellText(list.selectedTableRow(), TrackTable::nameColumn)), "y");
    table.deleteRow(list.selectedTableRow());
    EXPECT_EQ(shownOrder(), "xz");
}

TEST_F(ShownTrackListTest, HeaderClicksDoNotReorderRows) {
    QHeaderView* header = list.horizontalHeader();
    for (int column = 0; column < 4; ++column) {
        const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }
    EXPECT_EQ(table.cellText(0, TrackTable::nameColumn), "b-name");
    EXPECT_EQ(table.cellText(1, TrackTable::nameColumn), "a-name");
}

} // namespace
} // namespace zd
