#include "app/controls/InfoBox.h"
#include "core/threads/PeriodTimer.h"

#include "support/QtEnvironment.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace zd {
namespace {

const Text message = "\xC7\xEB\xD1\xA1\xD4\xF1"; // 请选择

TEST(InfoBox, WaitsForOkWhileTimersKeepFiring) {
    PeriodTimer ticker(QStringLiteral("时钟3"));
    QSignalSpy ticks(&ticker, &PeriodTimer::fired);
    ticker.setPeriod(10);

    QString caption, text;
    QStringList buttons; // their texts: the buttons go with the box
    QWidget* owner = reinterpret_cast<QWidget*>(1);
    Qt::WindowModality modality = Qt::NonModal;
    int ticksWhileOpen = 0;

    // Looks at the box once it is up and the timer has ticked a few times
    // under it, then dismisses it. Gives up after a generous bound.
    QDeadlineTimer deadline(30000);
    int ticksAtOpen = -1;
    QTimer inspector;
    QObject::connect(&inspector, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (deadline.hasExpired())
                inspector.stop();
            return;
        }
        if (ticksAtOpen < 0)
            ticksAtOpen = int(ticks.count());
        if (ticks.count() < ticksAtOpen + 3 && !deadline.hasExpired())
            return;
        ticksWhileOpen = int(ticks.count()) - ticksAtOpen;
        caption = box->windowTitle();
        text = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text().remove('&');
        owner = box->parentWidget();
        modality = box->windowModality();
        inspector.stop();
        box->button(QMessageBox::Ok)->click();
    });
    inspector.start(20);

    InfoBox::show(message);

    EXPECT_EQ(caption, QStringLiteral("信息："));
    EXPECT_EQ(text, QStringLiteral("请选择"));
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front(), QStringLiteral("OK"));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_GE(ticksWhileOpen, 3);
}

} // namespace
} // namespace zd
