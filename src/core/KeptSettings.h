#pragma once
// The settings as the kept list (list.json) holds them, one field each:
// the save folder, the interval and the watchdog as typed, whether there is a
// record of what was downloaded, the proxy without its password, the speed
// limit in KB/s, the fast mode and its downloads at once, whether each run
// writes a playlist of its new tracks, whether files are tagged, whether
// completed tracks are listened to (分析节拍调性). The row
// count and the extraction's markers are not kept.

#include "core/RunSettings.h"

#include <QDateTime>
#include <QJsonObject>

namespace zd {

// The name of the window's record of what was downloaded, beside the kept list:
// the list keeps only whether there is one.
inline constexpr char keptRecordName[] = "downloaded.txt";

// The window's playlist as the kept list gives it back: the list keeps only
// whether there is one, and the window names each run's anew.
inline constexpr char keptPlaylistName[] = "new-tracks.m3u";
// The name of a run's playlist in the save folder, after the moment the run
// started: "新曲目 2026-12-14 15-04-09.m3u".
QString runPlaylistName(const QDateTime& start);
// The window's data folder, where its list and its record are kept.
QString defaultDataFolder();
// The window's record of what was downloaded, in dataFolder.
std::filesystem::path keptRecordPath(const QString& dataFolder);

// A text field of the kept list into out; false when it is there but no text.
bool readKeptText(const QJsonObject& object, const char* name, std::optional<Text>& out);

void writeKeptSettings(const RunSettings& settings, QJsonObject& root);
// Settings read from root, each missing field at its default; nothing when a field has the wrong type.
std::optional<RunSettings> readKeptSettings(const QJsonObject& root);

} // namespace zd
