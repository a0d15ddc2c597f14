#pragma once
// The click of 提取数据: fills the track list from the category page whose
// address stands in the window.

#include "text/Text.h"

namespace zd {

class MainWindow;
struct RunState;

// Sets the browser's identification to the tablet's, empties the list,
// fetches and extracts the page, and appends one row per track. The window
// does not respond while the page is fetched. Answers the site's root
// address of the new rows (empty when nothing was fetched).
Text extractTracksIntoWindow(MainWindow& window, RunState& runState);

} // namespace zd
