// The note at the end of a run reaches the notification service of the
// session bus: a private bus with a stand-in service records it.

#include "app/DesktopNotice.h"

#include "support/QtEnvironment.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace zd {
namespace {

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received; // summary and body of each note
public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
        Q_UNUSED(replacesId)
        Q_UNUSED(actions)
        Q_UNUSED(hints)
        Q_UNUSED(expireTimeout)
        received << appName + QLatin1Char('|') + appIcon + QLatin1Char('|') + summary + QLatin1Char('|') + body;
        return 1;
    }
};

TEST(DesktopNotice, TheRunsEndReachesTheNotificationService) {
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted(10000));
    ASSERT_TRUE(test::waitFor([&] { return bus.canReadLine(); }, 20000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    // The program's own session bus is the private one from here on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    QDBusConnection serviceSide = QDBusConnection::connectToBus(address, QStringLiteral("service"));
    ASSERT_TRUE(serviceSide.isConnected());
    NotificationService service;
    ASSERT_TRUE(serviceSide.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                           QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceSide.registerService(QStringLiteral("org.freedesktop.Notifications")));

    notifyRunEnded(28, 2);
    EXPECT_TRUE(test::waitFor([&] { return !service.received.isEmpty(); }));
    ASSERT_EQ(service.received.size(), 1);
    EXPECT_EQ(service.received[0], QStringLiteral("zarvo-dl|zarvo-dl|下载结束|完成 28 首，失败 2 首"));

    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    bus.kill();
    bus.waitForFinished(10000);
}

} // namespace
} // namespace zd

#include "desktop_notice_test.moc"
