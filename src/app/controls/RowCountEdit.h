#pragma once
// The edit box for the number of rows to take: two characters at most, only
// digits and "-" can be typed, and leaving it rewrites the text as a number.

#include "text/Text.h"

#include <QLineEdit>

namespace zd {

// The integer the text begins with, in decimal; 0 becomes the empty text.
Text normalizedRowCountText(const Text& text);

class RowCountEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit RowCountEdit(QWidget* parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace zd
