#include "app/controls/ProgressBarDelegate.h"

#include "core/TrackTable.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

namespace zd {

ProgressBarDelegate::ProgressBarDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    drawnAs_.setRange(0, 100);
    // A style sheet writes a bar's text at its left unless told otherwise; the list's text is centred.
    drawnAs_.setStyleSheet(QStringLiteral("QProgressBar { text-align: center; }"));
}

QString ProgressBarDelegate::barText(const QModelIndex& index, const QFontMetrics& metrics, int width) {
    const QString whole = index.data(Qt::DisplayRole).toString();
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    // The sizes give way first: the percent and the speed are what a glance
    // down the column looks for; the tool tip has the rest. Cut short the way
    // a cell's text is, rather than clipped mid-letter at the bar's end.
    const QVariant brief = index.data(TrackTable::briefRole);
    return metrics.elidedText(brief.isValid() ? brief.toString() : whole, Qt::ElideRight, width);
}

void ProgressBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant percent = index.data(TrackTable::percentRole);
    if (!percent.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    // The cell's background and selection, as for any other cell.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, view);

    QStyleOptionProgressBar bar;
    bar.state = (option.state & QStyle::State_Enabled) | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.palette = option.palette;
    bar.fontMetrics = option.fontMetrics;
    // A pixel of the cell left around the bar keeps the rows of bars apart.
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = percent.toInt();
    // Some room either side, so that a text that fits does not run into the bar's frame.
    bar.text = barText(index, option.fontMetrics, bar.rect.width() - 16);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, &drawnAs_);
}

} // namespace zd
