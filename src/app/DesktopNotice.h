#pragma once
// A note on the desktop when a run ends, through the freedesktop
// notification service on the session bus. Sent without waiting for an
// answer; where there is no session bus, nothing happens.

#include <QString>

namespace zd {

// "下载结束" with how many tracks completed and failed.
void notifyRunEnded(int complete, int failed);
// The note's body text.
QString runEndedText(int complete, int failed);

} // namespace zd
