#pragma once
// The one mapping between the window's controls and the run's settings.

#include "core/RunSettings.h"

#include <QString>

class QDateTime;

namespace zd {

class MainWindow;

// What the controls say, as the run reads it; the window's record of what was
// downloaded lives in dataFolder.
RunSettings settingsOf(const MainWindow& window, const QString& dataFolder);
// Puts settings into the controls: all that the kept list keeps (a save folder
// only when there is one). The row count and the markers stay as they are, and
// the password box too: the proxy goes in without its password.
void showSettings(MainWindow& window, const RunSettings& settings);
// The settings no control shows (the analysis's tempo range and key notation,
// and whether duplicates stay out of the playlist), from from into to: the
// settings file gives them, and the window runs with them as given.
void takeUncontrolledSettings(const RunSettings& from, RunSettings& to);
// The name of the playlist of a run started at start, in the save folder:
// "新曲目 2026-12-14 15-04-09.m3u".
QString playlistNameAt(const QDateTime& start);

} // namespace zd
