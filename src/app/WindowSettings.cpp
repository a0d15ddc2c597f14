/*
 * Maps the window's controls to RunSettings and back. settingsOf reads the controls into a fresh
 * RunSettings, showSettings writes the kept ones back, and takeUncontrolledSettings copies the
 * fields no control shows. settingsOf stamps the playlist name with the current time, so the
 * playlist only gets its run's start time when it is called as the run starts.
 */
#include "app/WindowSettings.h"

#include "app/MainWindow.h"
#include "app/controls/RowCountEdit.h"
#include "core/KeptSettings.h"
#include "core/QtText.h"
#include "text/ProxyAddress.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>

namespace zd {

// The quoted parts are kept literally, and the time's parts are joined by hyphens rather than
// colons.
QString playlistNameAt(const QDateTime& start) {
    return start.toString(QStringLiteral("'新曲目 'yyyy-MM-dd HH-mm-ss'.m3u'"));
}

RunSettings settingsOf(const MainWindow& window, const QString& dataFolder) {
    RunSettings settings;
    settings.saveFolder = qStringToPath(window.编辑框5->text());
    settings.intervalSeconds = TypedSeconds::typed(fromQString(window.编辑框2->text()));
    settings.watchdog = window.选择框1->isChecked();
    settings.watchdogSeconds = TypedSeconds::typed(fromQString(window.编辑框3->text()));
    settings.skipExisting = window.跳过已下载框->isChecked();
    settings.fastMode = window.下完立即下一首框->isChecked();
    settings.parallel = window.同时下载框->value();
    // An unticked box leaves downloadRecord empty, which showSettings reads back as the box
    // unticked.
    if (window.记录已下载框->isChecked())
        settings.downloadRecord = keptRecordPath(dataFolder);
    // The proxy box is trimmed and the password box's text is joined into it, while showSettings
    // puts back only the address without the password.
    settings.proxy =
        proxyWithPassword(fromQString(window.代理框->text().trimmed()), fromQString(window.代理密码框->text()));
    settings.setRateLimitKilobytes(fromQString(window.限速框->text()));
    // Read when a run starts: the run's playlist is named after that moment.
    if (window.生成播放列表框->isChecked()) {
        settings.playlistFile = settings.saveFolder / qStringToPath(playlistNameAt(QDateTime::currentDateTime()));
    }
    settings.writeTags = window.写入标签框->isChecked();
    settings.analyze = window.分析节拍调性框->isChecked();
    const Text rows = fromQString(window.编辑框4->text());
    // An empty 编辑框4 leaves rowCount as RunSettings gives it, and the box's empty means all rows.
    if (!rows.empty())
        settings.rowCount = textToInteger(rows);
    settings.markers.linkBefore = fromQString(window.链接前->text());
    settings.markers.linkAfter = fromQString(window.链接后->text());
    settings.markers.nameBefore = fromQString(window.名字前->text());
    settings.markers.nameAfter = fromQString(window.名字后->text());
    return settings;
}

void showSettings(MainWindow& window, const RunSettings& settings) {
    if (!settings.saveFolder.empty())
        window.编辑框5->setText(pathToQString(settings.saveFolder));
    window.编辑框2->setText(toQString(settings.intervalSeconds.text()));
    window.编辑框3->setText(toQString(settings.watchdogSeconds.text()));
    window.跳过已下载框->setChecked(settings.skipExisting);
    window.下完立即下一首框->setChecked(settings.fastMode);
    window.记录已下载框->setChecked(!settings.downloadRecord.empty());
    window.代理框->setText(toQString(proxyWithoutPassword(settings.proxy)));
    window.限速框->setText(toQString(settings.rateLimitInKilobytes()));
    window.同时下载框->setValue(settings.parallel);
    // A non-empty playlistFile only ticks the box; its name is not shown, since settingsOf makes a
    // fresh one at each start.
    window.生成播放列表框->setChecked(!settings.playlistFile.empty());
    window.选择框1->setChecked(settings.watchdog);
    window.写入标签框->setChecked(settings.writeTags);
    window.分析节拍调性框->setChecked(settings.analyze);
}

void takeUncontrolledSettings(const RunSettings& from, RunSettings& to) {
    to.tempoRange = from.tempoRange;
    to.keyNotation = from.keyNotation;
    to.skipDuplicates = from.skipDuplicates;
}

} // namespace zd
