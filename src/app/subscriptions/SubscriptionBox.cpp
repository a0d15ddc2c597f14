/*
 * Builds the fixed-size subscription dialog: a read-only table of five columns with single-row
 * selection, the new subscription's folder field with its chooser button, and the add, remove and
 * check-now buttons. Each button's click is sent on as one of the box's own signals, for the owner
 * to act on. showLines rebuilds the table from the owner's lines and keeps the selected row by its
 * index. showEvent announces each opening so that the owner can work out the folder field again.
 */
#include "app/subscriptions/SubscriptionBox.h"

#include "app/controls/PlacedControls.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace zd {
namespace {

// Widths follow the Column order; they add up to 612, inside the table's 616 pixels.
const int subscriptionColumnWidths[SubscriptionBox::columns] = {200, 170, 70, 44, 128};

} // namespace

SubscriptionBox::SubscriptionBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("订阅框"));
    setWindowTitle(QStringLiteral("订阅"));
    setFixedSize(640, 296);

    // The table starts with no rows; showLines sets the count.
    订阅列表 = place(new QTableWidget(0, columns, this), "订阅列表", 12, 12, 616, 200);
    订阅列表->setAccessibleName(QStringLiteral("订阅列表"));
    订阅列表->setHorizontalHeaderLabels({QStringLiteral("地址"), QStringLiteral("保存目录"), QStringLiteral("上次检查"),
                                         QStringLiteral("新曲"), QStringLiteral("失败/原因")});
    for (int column = 0; column < columns; ++column)
        订阅列表->setColumnWidth(column, subscriptionColumnWidths[column]);
    订阅列表->verticalHeader()->hide();
    // Cells are only shown: lines change only through showLines.
    订阅列表->setEditTriggers(QAbstractItemView::NoEditTriggers);
    订阅列表->setSelectionMode(QAbstractItemView::SingleSelection);
    订阅列表->setSelectionBehavior(QAbstractItemView::SelectRows);
    订阅列表->setWordWrap(false);

    订阅目录标签 = place(new QLabel(QStringLiteral("新订阅的目录："), this), "订阅目录标签", 12, 222, 96, 22);
    订阅目录框 = place(new QLineEdit(this), "订阅目录框", 110, 222, 422, 22);
    订阅目录框->setPlaceholderText(QStringLiteral("保存目录下以分类标题命名的文件夹"));
    订阅目录标签->setBuddy(订阅目录框);
    订阅目录框->setAccessibleName(QStringLiteral("新订阅的目录"));
    订阅目录按钮 = button(this, "订阅目录按钮", QStringLiteral("选择目录"), 540, 222, 88, 22);

    添加按钮 = button(this, "添加按钮", QStringLiteral("添加当前地址"), 12, 256, 100, 26);
    添加按钮->setToolTip(QStringLiteral("订阅主窗口中的分类页面地址，新舞曲存入上面的目录"));
    删除按钮 = button(this, "删除按钮", QStringLiteral("删除"), 120, 256, 70, 26);
    立即检查按钮 = button(this, "立即检查按钮", QStringLiteral("立即检查"), 198, 256, 80, 26);
    订阅说明 = place(new QLabel(this), "订阅说明", 286, 256, 342, 26);
    // Words from the site and the file system: text, never markup.
    订阅说明->setTextFormat(Qt::PlainText);
    订阅说明->setWordWrap(true);

    // Buttons are sent on as signals, so the box holds no logic of its own.
    connect(添加按钮, &QPushButton::clicked, this, &SubscriptionBox::addClicked);
    connect(删除按钮, &QPushButton::clicked, this, &SubscriptionBox::removeClicked);
    connect(立即检查按钮, &QPushButton::clicked, this, &SubscriptionBox::checkNowClicked);
    connect(订阅目录按钮, &QPushButton::clicked, this, &SubscriptionBox::chooseFolderClicked);
}

void SubscriptionBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    emit opened();
}

void SubscriptionBox::showLines(const std::vector<Line>& lines) {
    const int selected = selectedLine();
    订阅列表->setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const Line& line = lines[static_cast<size_t>(row)];
        const QString cells[columns] = {line.address, line.folder, line.lastCheck, line.fresh, line.failed};
        for (int column = 0; column < columns; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Cut texts are read whole in the tool tip (escaped: an address may look like markup).
            item->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(cells[column].toHtmlEscaped()));
            订阅列表->setItem(row, column, item);
        }
    }
    if (selected >= 0 && selected < 订阅列表->rowCount())
        订阅列表->selectRow(selected);
}

int SubscriptionBox::selectedLine() const {
    const QList<QTableWidgetSelectionRange> ranges = 订阅列表->selectedRanges();
    // Single selection of whole rows gives at most one range; its top row is the line.
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

} // namespace zd
