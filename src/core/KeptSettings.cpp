/*
 * Converts RunSettings to and from the kept list's JSON object and names the window's files beside
 * it. writeKeptSettings writes texts through the code page, the folder through the file system's
 * encoding, and the choices as JSON booleans. playlist, writeTags and analyze are written only
 * when on. readKeptSettings first checks every text field with readKeptText and refuses the whole
 * object when one has another type, then fills each field, missing ones at their defaults.
 */
#include "core/KeptSettings.h"

#include "core/QtText.h"
#include "text/ProxyAddress.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>

namespace zd {

QString runPlaylistName(const QDateTime& start) {
    // The quoted prefix and extension are literal in Qt's format, and the time uses hyphens, so
    // the name holds no colon.
    return start.toString(QStringLiteral("'新曲目 'yyyy-MM-dd HH-mm-ss'.m3u'"));
}

QString defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::filesystem::path keptRecordPath(const QString& dataFolder) {
    return qStringToPath(QDir(dataFolder).filePath(QString::fromLatin1(keptRecordName)));
}

bool readKeptText(const QJsonObject& object, const char* name, std::optional<Text>& out) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isString())
        out = fromQString(value.toString());
    // A string sets out and gives true; a missing field leaves out as it was and gives true; a
    // number or any other type gives false.
    return value.isString() || value.isUndefined();
}

void writeKeptSettings(const RunSettings& settings, QJsonObject& root) {
    // The folder as its name reads: the text an earlier version kept it as, too.
    root.insert(QStringLiteral("saveFolder"), pathToQString(settings.saveFolder));
    root.insert(QStringLiteral("interval"), toQString(settings.intervalSeconds.text()));
    root.insert(QStringLiteral("watchdog"), settings.watchdog);
    root.insert(QStringLiteral("watchdogSeconds"), toQString(settings.watchdogSeconds.text()));
    root.insert(QStringLiteral("skipExisting"), settings.skipExisting);
    // Only whether there is a record is kept; reading gives back keptRecordName, not the path the
    // settings held.
    root.insert(QStringLiteral("keepRecord"), !settings.downloadRecord.empty());
    root.insert(QStringLiteral("proxy"), toQString(proxyWithoutPassword(settings.proxy)));
    // The typed KB/s text when it still gives the limit, else the limit in whole KB, or empty for
    // none.
    root.insert(QStringLiteral("rateLimitKBps"), toQString(settings.rateLimitInKilobytes()));
    root.insert(QStringLiteral("fastMode"), settings.fastMode);
    root.insert(QStringLiteral("parallel"), settings.parallel);
    // Only when ticked: a list without it is written as it always was.
    if (!settings.playlistFile.empty())
        root.insert(QStringLiteral("playlist"), true);
    // Off, the list is written as before the setting was kept.
    if (settings.writeTags)
        root.insert(QStringLiteral("writeTags"), true);
    if (settings.analyze)
        root.insert(QStringLiteral("analyze"), true);
}

std::optional<RunSettings> readKeptSettings(const QJsonObject& root) {
    std::optional<Text> folder, interval, watchdogSeconds, proxy, rateLimit;
    // The first field of the wrong type refuses the whole object before anything is read.
    if (!readKeptText(root, "saveFolder", folder) || !readKeptText(root, "interval", interval) ||
        !readKeptText(root, "watchdogSeconds", watchdogSeconds) || !readKeptText(root, "proxy", proxy) ||
        !readKeptText(root, "rateLimitKBps", rateLimit))
        return std::nullopt;
    RunSettings settings;
    // A path, not a text of the site: not through the code page, which would lose what it cannot spell.
    settings.saveFolder = qStringToPath(root.value(QStringLiteral("saveFolder")).toString());
    if (interval)
        settings.intervalSeconds = TypedSeconds::typed(*interval);
    if (watchdogSeconds)
        settings.watchdogSeconds = TypedSeconds::typed(*watchdogSeconds);
    // The password is taken out on reading too, so a list written by other means never brings one
    // in.
    settings.proxy = proxyWithoutPassword(proxy.value_or(Text()));
    settings.setRateLimitKilobytes(rateLimit.value_or(Text()));
    settings.watchdog = root.value(QStringLiteral("watchdog")).toBool(false);
    // A missing skipExisting counts as true, as in RunSettings.
    settings.skipExisting = root.value(QStringLiteral("skipExisting")).toBool(true);
    if (root.value(QStringLiteral("keepRecord")).toBool(false))
        settings.downloadRecord = keptRecordName;
    settings.fastMode = root.value(QStringLiteral("fastMode")).toBool(false);
    if (root.value(QStringLiteral("playlist")).toBool(false))
        settings.playlistFile = keptPlaylistName;
    // Clamped into the fast mode's limits: 9 reads as 4, 0 as 1, and a value that is no number as
    // fewestParallel.
    settings.parallel = std::clamp(root.value(QStringLiteral("parallel")).toInt(RunSettings::fewestParallel),
                                   RunSettings::fewestParallel, RunSettings::mostParallel);
    settings.writeTags = root.value(QStringLiteral("writeTags")).toBool(false);
    settings.analyze = root.value(QStringLiteral("analyze")).toBool(false);
    return settings;
}

} // namespace zd
