/*
 * Keeps the row-count box to short signed numbers, and rewrites its text as a plain number when
 * the focus leaves it.
 */
#include "app/controls/RowCountEdit.h"

#include "core/QtText.h"

#include <QFocusEvent>
#include <QRegularExpressionValidator>

namespace zd {

Text normalizedRowCountText(const Text& text) {
    const int32_t count = textToInteger(text);
    // The text "07" becomes "7", and any text giving 0 becomes empty.
    return count == 0 ? Text{} : numberToText(count);
}

RowCountEdit::RowCountEdit(QWidget* parent) : QLineEdit(parent) {
    // Together with the validator, the longest texts are two characters, such as "99" or "-9".
    setMaxLength(2);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]*")), this));
}

void RowCountEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The field's own context menu takes the focus only for a moment.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // Comparing first avoids a setText, which clears the undo history and emits textChanged, when
    // the text is already normal.
    const QString rewritten = toQString(normalizedRowCountText(fromQString(text())));
    if (rewritten != text())
        setText(rewritten);
}

} // namespace zd
