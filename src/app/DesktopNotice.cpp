#include "app/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace zd {

QString runEndedText(int complete, int failed) {
    return QStringLiteral("完成 %1 首，失败 %2 首").arg(complete).arg(failed);
}

void notifyRunEnded(int complete, int failed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage note = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    // The body is counts only: nothing from the site, so no markup reaches the note.
    note << QStringLiteral("zarvo-dl") << 0u << QStringLiteral("zarvo-dl") << QStringLiteral("下载结束")
         << runEndedText(complete, failed) << QStringList() << QVariantMap() << -1;
    // A bus without the service answers with an error that nobody waits for.
    bus.send(note);
}

} // namespace zd
