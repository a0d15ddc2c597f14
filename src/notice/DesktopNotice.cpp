/*
 * Builds the text of a run-ended note and sends it as a Notify call to the freedesktop
 * notification service on the session bus, without waiting for a reply. runEndedText composes the
 * body: the complete and failed counts, then either up to newTracksNamed names joined by "、" or,
 * when any of those names could be read as markup, the count alone. The RunSummary overload only
 * collects the track names and hands them to the count-based overload.
 */
#include "notice/DesktopNotice.h"

#include "core/QtText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace zd {
namespace {

// Names from the site go into the body only when the service cannot read them as markup.
bool plainText(const QString& name) {
    // A name holding any '<', '>', '&' or control character counts as not plain.
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('&') ||
               c.category() == QChar::Other_Control;
    });
}

} // namespace

QString runEndedText(int complete, int failed, const std::vector<Text>& newTracks) {
    QString text = QStringLiteral("完成 %1 首，失败 %2 首").arg(complete).arg(failed);
    if (newTracks.empty())
        return text;
    const qsizetype count = static_cast<qsizetype>(newTracks.size());
    QStringList names;
    // Only the first newTracksNamed names are decoded and checked, so a later name has no effect
    // on the body; with 5 new tracks, 3 names are shown, followed by "等 5 首".
    for (size_t i = 0; i < std::min(newTracks.size(), newTracksNamed); ++i)
        names << toQString(newTracks[i]);
    // One non-plain name among those shown drops every name, not just that one.
    if (!std::all_of(names.begin(), names.end(), plainText))
        return text + QStringLiteral("\n新下载 %1 首").arg(count);
    if (newTracks.size() > newTracksNamed)
        return text + QStringLiteral("\n新下载：%1 等 %2 首").arg(names.join(QStringLiteral("、"))).arg(count);
    return text + QStringLiteral("\n新下载 %1 首：%2").arg(count).arg(names.join(QStringLiteral("、")));
}

void notifyRunEnded(int complete, int failed, const std::vector<Text>& newTracks) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus nothing can be delivered, so the call returns silently.
    if (!bus.isConnected())
        return;
    QDBusMessage note = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    note << QStringLiteral("zarvo-dl") << 0u << QStringLiteral("zarvo-dl") << QStringLiteral("下载结束")
         << runEndedText(complete, failed, newTracks) << QStringList() << QVariantMap() << -1;
    // A bus without the service answers with an error that nobody waits for.
    bus.send(note);
}

void notifyRunEnded(const RunSummary& summary) {
    std::vector<Text> names;
    for (const NewTrack& track : summary.newTracks)
        names.push_back(track.name);
    notifyRunEnded(summary.complete, summary.failed, names);
}

} // namespace zd
