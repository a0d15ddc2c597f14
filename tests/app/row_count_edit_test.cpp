/*
 * Checks the row-count field three ways: the text rewrite alone, the keys a RowCountEdit lets
 * through while typing, and the rewrite it applies on losing the focus. The rewrite keeps the
 * leading integer and turns any zero value into empty text.
 */
#include "app/controls/RowCountEdit.h"

#include "support/QtEnvironment.h"

#include <QFocusEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(NormalizedRowCountText, KeepsTheLeadingIntegerAndEmptiesZero) {
    const struct {
        Text typed;
        Text rewritten;
    } cases[] = {
        {"30", "30"}, {"0", ""}, {"-", ""},  {"00", ""}, {"05", "5"}, {"-3", "-3"},
        {"7x", "7"},  {"", ""},  {"-0", ""}, {"x7", ""}, {" 4", "4"}, {"9-", "9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizedRowCountText(c.typed), c.rewritten) << "typed '" << c.typed << "'";
}

TEST(RowCountEdit, TypingAcceptsTwoDigitsOrMinusSigns) {
    const struct {
        const char* keys;
        QString shown;
    } cases[] = {{"12", "12"}, {"a-5x9", "-5"}, {"3 b", "3"}, {"456", "45"}};
    // A fresh edit per case, so no typed text carries over; "a-5x9" and "456" show that letters
    // are dropped and at most two characters stay.
    for (const auto& c : cases) {
        RowCountEdit edit;
        QTest::keyClicks(&edit, QString::fromLatin1(c.keys));
        EXPECT_EQ(edit.text(), c.shown) << "typed " << c.keys;
    }
}

TEST(RowCountEdit, LosingTheFocusRewritesTheText) {
    RowCountEdit edit;
    const struct {
        QString before;
        Qt::FocusReason reason;
        QString after;
    } cases[] = {
        {"05", Qt::MouseFocusReason, "5"},  {"0", Qt::TabFocusReason, ""},      {"-", Qt::ActiveWindowFocusReason, ""},
        {"-3", Qt::MouseFocusReason, "-3"}, {"05", Qt::PopupFocusReason, "05"}, // the field's own context menu
    };
    for (const auto& c : cases) {
        // One edit serves every case; setText resets its text first.
        edit.setText(c.before);
        QFocusEvent focusOut(QEvent::FocusOut, c.reason);
        // The event goes straight to the edit, so it needs no window or real focus; only the popup
        // reason leaves the text unchanged.
        QCoreApplication::sendEvent(&edit, &focusOut);
        EXPECT_EQ(edit.text(), c.after) << c.before.toStdString() << " reason " << c.reason;
    }
}

} // namespace
} // namespace zd
