#include "app/ProgressBarDelegate.h"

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
    // Cut short the way a cell's text is, rather than clipped mid-letter at the bar's end.
    bar.text =
        option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, bar.rect.width() - 4);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, &drawnAs_);
}

} // namespace zd
