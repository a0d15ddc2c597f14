#pragma once
// Draws the list's progress cells: a row downloading a file of known size as
// the style's own progress bar, filled to the row's percent
// (TrackTable::percentRole) and labelled with the cell's text; any other
// cell as text, as the list always drew it. A bar too narrow for its whole
// text shows the percent and the speed (TrackTable::briefRole).

#include <QProgressBar>
#include <QStyledItemDelegate>

namespace zd {

class ProgressBarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ProgressBarDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text a bar width pixels wide shows for index.
    static QString barText(const QModelIndex& index, const QFontMetrics& metrics, int width);

private:
    // Never shown: the bar is drawn as this widget, so that a style sheet's
    // QProgressBar rules give it the look of the window's own bar.
    QProgressBar drawnAs_;
};

} // namespace zd
