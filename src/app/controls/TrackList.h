#pragma once
// The track list on the window: a view of the run's track table (its
// columns as TrackTable numbers them), sized and behaving as the list always has.

#include <QTableView>

namespace zd {

class TrackList : public QTableView {
    Q_OBJECT
public:
    // Shows the run's list (BatchRun::listModel), which outlives the list.
    explicit TrackList(QAbstractItemModel* tracks, QWidget* parent = nullptr);
};

} // namespace zd
