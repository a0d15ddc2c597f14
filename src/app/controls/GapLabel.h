#pragma once
// A caption with a control sitting in a gap of it, written as a run of spaces
// ("获取       行舞曲"). How wide a space is depends on the font, so the words
// after the gap are drawn from a fixed place instead, and the control never
// hides them. The text itself stays as written.

#include <QLabel>

namespace zd {

class GapLabel : public QLabel {
    Q_OBJECT
public:
    GapLabel(const QString& text, int gapEnd, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int gapEnd_; // where the words after the gap start, in the label's coordinates
};

} // namespace zd
