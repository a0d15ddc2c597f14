#pragma once
// What the user sets for a batch, as a plain value. Numbers stay the texts the
// user typed: each is converted where it is used, as seconds typed by the user
// always are. A face hands the run a source of this value, and the run reads
// it at the moment of use, so a change made mid-run counts from then on.

#include "core/TrackTable.h"
#include "download/TrackDownload.h"
#include "extract/CategoryExtraction.h"
#include "text/Text.h"

#include <QString>

namespace zd {

struct RunSettings {
    Text saveFolder;             // "/"-separated, ending in "/"
    Text intervalSeconds = "15"; // time a row is given to start downloading
    bool watchdog = false;       // fail a download that receives nothing for watchdogSeconds
    Text watchdogSeconds = "60";
    bool skipExisting = true; // a file of the track's name and the media's size counts as downloaded
    // 下完立即下一首: the next row starts as soon as a download ends (and its
    // page is read ahead meanwhile); the interval only bounds the wait for a link.
    bool fastMode = false;
    int32_t parallel = 1; // 同时下载: downloads at once in the fast mode, 1 to 4
    Text rowCountText;    // rows to take per category page; empty for all
    // The record of what was downloaded (a file path, code page 936); empty for none.
    Text downloadRecord;
    // The proxy every request of the site goes through (scheme://[user:password@]host:port,
    // see ProxyAddress); empty for a direct connection, whatever the environment names.
    // The browser takes the proxy it had when the program started.
    Text proxy;
    // The speed limit of all media downloads together, in curl's --limit-rate syntax
    // (bytes per second, or with K, M or G); empty or "0" for none. The window writes
    // its KB/s field as "<n>K".
    Text rateLimit;
    ExtractionMarkers markers;
};

// The save folder both faces start from: the user's music folder's "DJ/".
QString defaultSaveFolder();

// What a transfer of record's media from mediaUrl needs under settings (its
// earlier reply's size and validator included), as values for another thread.
DownloadJob downloadJobFor(const TrackRecord& record, const Text& mediaUrl, const RunSettings& settings);

} // namespace zd
