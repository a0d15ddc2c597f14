// The note at the end of a run reaches the notification service of the
// session bus: a private bus with a stand-in service records it. Its text
// names the first new tracks, or counts them when a name could be read as markup.

#include "notice/DesktopNotice.h"
#include "text/Codec.h"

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

TEST(DesktopNotice, TheTextNamesTheFirstNewTracksOrCountsThem) {
    const struct {
        std::vector<const char*> names;
        const char* text;
    } cases[] = {
        {{}, "完成 5 首，失败 1 首"},
        {{"慢摇 - 午夜"}, "完成 5 首，失败 1 首\n新下载 1 首：慢摇 - 午夜"},
        {{"一", "二", "三"}, "完成 5 首，失败 1 首\n新下载 3 首：一、二、三"},
        {{"一", "二", "三", "四", "五"}, "完成 5 首，失败 1 首\n新下载：一、二、三 等 5 首"},
        {{"一", "<b>二</b>"}, "完成 5 首，失败 1 首\n新下载 2 首"},
        {{"R&B"}, "完成 5 首，失败 1 首\n新下载 1 首"},
        {{"a\x1b]0;x\x07"}, "完成 5 首，失败 1 首\n新下载 1 首"},
        // Only the names shown count.
        {{"一", "二", "三", "<四>"}, "完成 5 首，失败 1 首\n新下载：一、二、三 等 4 首"},
    };
    for (const auto& c : cases) {
        std::vector<Text> names;
        for (const char* name : c.names)
            names.push_back(utf8ToCp936(name));
        EXPECT_EQ(runEndedText(5, 1, names), QString::fromUtf8(c.text)) << c.text;
    }
}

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
    RunSummary summary;
    summary.complete = 3;
    summary.newTracks = {NewTrack{1, utf8ToCp936("新曲"), "/m/新曲.mp4"}};
    notifyRunEnded(summary);
    EXPECT_TRUE(test::waitFor([&] { return service.received.size() >= 2; }));
    ASSERT_EQ(service.received.size(), 2);
    EXPECT_EQ(service.received[0], QStringLiteral("zarvo-dl|zarvo-dl|下载结束|完成 28 首，失败 2 首"));
    EXPECT_EQ(service.received[1],
              QStringLiteral("zarvo-dl|zarvo-dl|下载结束|完成 3 首，失败 0 首\n新下载 1 首：新曲"));

    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    bus.kill();
    bus.waitForFinished(10000);
}

} // namespace
} // namespace zd

#include "desktop_notice_test.moc"
