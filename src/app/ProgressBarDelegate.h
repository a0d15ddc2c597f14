#pragma once
// Draws the list's progress cells: a row downloading a file of known size as
// the style's own progress bar, filled to the row's percent
// (TrackTable::percentRole) and labelled with the cell's text; any other
// cell as text, as the list always drew it.

#include <QProgressBar>
#include <QStyledItemDelegate>

namespace zd {

class ProgressBarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ProgressBarDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Never shown: the bar is drawn as this widget, so that a style sheet's
    // QProgressBar rules give it the look of the window's own bar.
    QProgressBar drawnAs_;
};

} // namespace zd
