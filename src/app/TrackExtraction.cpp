/*
 * Handles the 提取数据 click. It empties the track list and resets the current row, then reads the
 * address, the markers and the row count from the window's controls. It fetches and extracts the
 * category page under a wait cursor, appends each extracted row in order, and answers the
 * address's site root.
 */
#include "app/TrackExtraction.h"

#include "app/InfoBox.h"
#include "app/MainWindow.h"
#include "app/QtText.h"
#include "app/RowCountEdit.h"
#include "app/RunState.h"
#include "app/TrackList.h"
#include "extract/CategoryExtraction.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace zd {

Text extractTracksIntoWindow(MainWindow& window, RunState& runState) {
    window.互联网浏览器1->page()->profile()->setHttpUserAgent(toQString(tabletUserAgent));
    window.超级列表框1->deleteAllRows();
    // The new list starts from its first row, as after deleting every row.
    runState.currentRow = 0;

    // An address of exactly "1" is refused with a message and nothing is fetched, so the list is
    // left emptied and the answer is empty.
    if (compareText(fromQString(window.编辑框1->text()), "1") == 0) {
        InfoBox::show(utf8ToCp936("请选择需要提取的文本路径！"));
        return {};
    }
    const Text address = fromQString(window.编辑框1->text());
    ExtractionMarkers markers;
    markers.linkBefore = fromQString(window.链接前->text());
    markers.linkAfter = fromQString(window.链接后->text());
    markers.nameAfter = fromQString(window.名字后->text());

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The row-count box's text goes in as typed, where an empty box takes every row.
    const std::vector<TrackRow> rows = extractCategoryPage(address, markers, fromQString(window.编辑框4->text()));
    QApplication::restoreOverrideCursor();

    // Rows keep the extraction's order, and each gets its number, name, link and state.
    for (const TrackRow& row : rows)
        window.超级列表框1->appendRow(row.number, row.name, row.link, row.state);
    return siteRootOf(address);
}

} // namespace zd
