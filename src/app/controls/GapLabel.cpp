/*
 * Draws a label whose text holds a run of two or more spaces in two pieces: the words before the
 * first such run at the left of the contents, the words after it from gapEnd_. Both pieces are
 * centred vertically. A text with no such run is painted by QLabel as usual.
 */
#include "app/controls/GapLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

namespace zd {

GapLabel::GapLabel(const QString& text, int gapEnd, QWidget* parent) : QLabel(text, parent), gapEnd_(gapEnd) {}

void GapLabel::paintEvent(QPaintEvent* event) {
    static const QRegularExpression gap(QStringLiteral(" {2,}"));
    const QRegularExpressionMatch match = gap.match(text());
    if (!match.hasMatch()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    style()->drawItemText(&painter, area, int(alignment), palette(), isEnabled(), text().left(match.capturedStart()),
                          foregroundRole());
    QRect after = area;
    // qMax keeps the second piece inside the contents: with the contents starting at 2 and gapEnd_
    // at 0, it starts at 2.
    after.setLeft(qMax(area.left(), gapEnd_));
    style()->drawItemText(&painter, after, int(alignment), palette(), isEnabled(), text().mid(match.capturedEnd()),
                          foregroundRole());
}

} // namespace zd
