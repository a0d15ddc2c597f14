#pragma once
// The work of one download thread: fetch a track's media link into the save
// folder. Everything it needs is handed to it as values read on the UI
// thread when the link was found; it touches no widget.

#include "text/Text.h"
#include "transfer/HttpTransfer.h"

namespace zd {

struct DownloadJob {
    Text mediaUrl;  // as cut from the track page ("获取失败" when it was not found)
    Text referer;   // the site's root address
    Text trackName; // file name before cleaning
    Text folder;    // save folder, code-page-936 text, "/"-separated
};

struct DownloadOutcome {
    bool ok = false;        // the file is complete in place
    int32_t httpStatus = 0; // 0 when no response came
    Text fileName;          // the cleaned file name inside the folder
};

// Creates the save folder when it is missing, then GETs the media link with
// the site's five request headers and streams the body into
// folder + mediaFileName(trackName). Progress goes to routine (on the
// transfer's watcher thread); every report has been made when this returns.
DownloadOutcome downloadTrack(const DownloadJob& job, const TransferProgressRoutine& routine,
                              const CancelFlag& cancel = {}, int32_t stallTimeoutSeconds = 30);

} // namespace zd
