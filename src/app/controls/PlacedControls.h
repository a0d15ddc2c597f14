#pragma once
// Controls placed at fixed spots, as the window and its boxes are laid out:
// named after their objectName, at x, y with a width and a height.

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace zd {

template <class Control> Control* place(Control* control, const char* name, int x, int y, int width, int height) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(x, y, width, height);
    return control;
}

// A push button that a screen reader announces by its text, and that Enter in a box does not press.
inline QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    QPushButton* control = place(new QPushButton(text, parent), name, x, y, w, h);
    control->setAutoDefault(false);
    control->setAccessibleName(text);
    return control;
}

} // namespace zd
