#include "app/TrackList.h"
#include "core/QtText.h"
#include "extract/RowState.h"
#include "text/Codec.h"

#include "support/QtEnvironment.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace zd {
namespace {

const Text trackName = "\xCE\xE8\xC7\xFA"; // 舞曲

class TrackListTest : public ::testing::Test {
protected:
    TrackList list;
};

TEST_F(TrackListTest, CellsKeepCodePage936TextsByteExactly) {
    const int row = list.appendRow("1", trackName, "http://h.example/a.html", RowState::waiting);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.cellText(0, TrackList::numberColumn), "1");
    EXPECT_EQ(list.cellText(0, TrackList::nameColumn), trackName);
    EXPECT_EQ(list.model()->index(0, TrackList::nameColumn).data().toString(), QStringLiteral("舞曲"));
    EXPECT_EQ(list.cellText(0, TrackList::linkColumn), "http://h.example/a.html");
    EXPECT_EQ(list.table().state(0), RowState::waiting);
    EXPECT_EQ(cp936ToUtf8(list.cellText(0, TrackList::stateColumn)), "等待下载");

    // The state is the row's own: the words shown follow it, and a write of the cell's text changes nothing.
    list.table().setState(0, RowState::downloading);
    EXPECT_EQ(list.model()->index(0, TrackList::stateColumn).data().toString(), QStringLiteral("正在下载"));
    list.setCellText(0, TrackList::stateColumn, "x");
    EXPECT_EQ(list.table().state(0), RowState::downloading);

    // Cells that do not exist read empty and ignore writes.
    list.setCellText(1, 0, "x");
    list.setCellText(0, 4, "x");
    EXPECT_EQ(list.cellText(1, 0), "");
    EXPECT_EQ(list.cellText(-1, 0), "");
    EXPECT_EQ(list.rowCount(), 1);

    // A row added empty is filled afterwards, the way an extraction does it.
    EXPECT_EQ(list.addRow(), 1);
    EXPECT_EQ(list.cellText(1, TrackList::nameColumn), "");
}

TEST_F(TrackListTest, RowIdsFollowTheirRowsAndAreNeverReused) {
    list.appendRow("1", "a", "", RowState::waiting);
    list.appendRow("2", "b", "", RowState::waiting);
    list.appendRow("3", "c", "", RowState::waiting);
    const int64_t a = list.rowId(0), b = list.rowId(1), c = list.rowId(2);
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(list.rowId(3), 0);

    list.deleteRow(0);
    EXPECT_EQ(list.rowOfId(a), -1);
    EXPECT_EQ(list.rowOfId(b), 0);
    EXPECT_EQ(list.rowOfId(c), 1);
    EXPECT_EQ(list.cellText(0, TrackList::nameColumn), "b");

    list.deleteRow(5); // no such row: nothing happens
    EXPECT_EQ(list.rowCount(), 2);

    list.deleteAllRows();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.rowOfId(b), -1);
    list.appendRow("1", "d", "", RowState::waiting);
    EXPECT_NE(list.rowId(0), a);
    EXPECT_NE(list.rowId(0), b);
    EXPECT_NE(list.rowId(0), c);
}

class ShownTrackListTest : public TrackListTest {
protected:
    void SetUp() override {
        list.resize(764, 248);
        list.appendRow("1", "b-name", "b-link", RowState::waiting);
        list.appendRow("2", "a-name", "a-link", RowState::complete);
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

    const int64_t id = list.rowId(0);
    pressEditKeyOn(0, 0);
    auto* editor = list.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("9"));
    QTest::keyClick(editor, Qt::Key_Return);

    EXPECT_TRUE(test::waitFor([&] { return list.cellText(0, 0) == "9"; }));
    EXPECT_EQ(list.cellText(0, TrackList::nameColumn), "b-name");
    EXPECT_EQ(list.cellText(0, TrackList::linkColumn), "b-link");
    EXPECT_EQ(list.table().state(0), RowState::waiting);
    EXPECT_EQ(list.rowId(0), id);
}

TEST_F(ShownTrackListTest, HeaderClicksDoNotReorderRows) {
    QHeaderView* header = list.horizontalHeader();
    for (int column = 0; column < 4; ++column) {
        const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }
    EXPECT_EQ(list.cellText(0, TrackList::nameColumn), "b-name");
    EXPECT_EQ(list.cellText(1, TrackList::nameColumn), "a-name");
}

} // namespace
} // namespace zd
