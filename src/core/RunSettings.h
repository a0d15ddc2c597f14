#pragma once
// What the user sets for a batch, as a plain value, with the limits and
// defaults of each setting beside it and the check the run makes before it
// starts; both faces offer and check what is written here. A face hands the
// run a source of this value, and the run reads it at the moment of use, so a
// change made mid-run counts from then on.

#include "analysis/MusicalKey.h"
#include "analysis/TempoRange.h"
#include "core/TrackTable.h"
#include "core/TypedSeconds.h"
#include "download/TrackDownload.h"
#include "extract/CategoryExtraction.h"
#include "text/Text.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zd {

// Why the run will not start with the settings: which setting, and what the run says.
struct SettingsProblem {
    enum class Kind { interval, watchdog, proxy, rateLimit };
    Kind kind;
    Text words; // code page 936
};

struct RunSettings {
    // The interval and the watchdog time take whole seconds, from one to a
    // day: 0 would give a run that never moves on, or a watchdog that never trips.
    static constexpr int32_t fewestSeconds = 1;
    static constexpr int32_t mostSeconds = 86400;
    static constexpr int32_t defaultIntervalSeconds = 15;
    static constexpr int32_t defaultWatchdogSeconds = 60;
    // Downloads at once in the fast mode.
    static constexpr int32_t fewestParallel = 1;
    static constexpr int32_t mostParallel = 4;

    // Paths are the user's: as the file system names them (on Linux the bytes typed,
    // given on the command line or encoded from a box's text), never through the
    // site's code page. Only the names of tracks, which come from the site, are.
    std::filesystem::path saveFolder;                      // ending in "/"
    TypedSeconds intervalSeconds = defaultIntervalSeconds; // time a row is given to start downloading
    bool watchdog = false;                                 // fail a download that receives nothing for watchdogSeconds
    TypedSeconds watchdogSeconds = defaultWatchdogSeconds;
    bool skipExisting = true; // a file of the track's name and the media's size counts as downloaded
    // 下完立即下一首: the next row starts as soon as a download ends (and its
    // page is read ahead meanwhile); the interval only bounds the wait for a link.
    bool fastMode = false;
    int32_t parallel = fewestParallel; // 同时下载
    // Rows to take per category page; nothing for all (below 1: none).
    std::optional<int32_t> rowCount;
    // The record of what was downloaded; empty for none.
    std::filesystem::path downloadRecord;
    // The proxy every request of the site goes through (scheme://[user:password@]host:port,
    // see ProxyAddress); empty for a direct connection, whatever the environment names.
    // The browser takes the proxy it had when the program started.
    Text proxy;
    // The speed limit of all media downloads together, in bytes per second; 0
    // for none. Nothing when what the user gave is no speed: the run refuses it.
    std::optional<int64_t> rateLimit = 0;
    // The window's 限速 box as the user typed it: shown and kept again as it
    // was, as long as it still gives rateLimit.
    Text rateLimitTyped;
    ExtractionMarkers markers;
    // The playlist of the tracks a run downloads (empty for none), and whether
    // the run adds to the one there instead of replacing it. Taken when a run
    // starts; written when it ends.
    std::filesystem::path playlistFile;
    bool playlistAppends = false;
    // 写入标签: a completed file is given its track's name, category and page as tags.
    bool writeTags = false;
    // 分析节拍调性: a completed track is listened to (tempo, key, loudness, a
    // fingerprint) on worker threads; what is found goes into the list, the
    // catalogue, the events, the playlist and, with writeTags, the file's tags.
    bool analyze = false;
    TempoRange tempoRange;                           // the tempo found is folded into it
    KeyNotation keyNotation = KeyNotation::standard; // how keys are shown (tags keep standard notation)
    // A track whose audio the library holds already is left out of the playlist.
    bool skipDuplicates = false;

    static bool usableSeconds(int32_t seconds) { return seconds >= fewestSeconds && seconds <= mostSeconds; }
    static bool usableParallel(int32_t n) { return n >= fewestParallel && n <= mostParallel; }
    // The window's 限速 box: KB/s as typed, empty or 0 for none; and back.
    static std::optional<int64_t> rateLimitOfKilobytes(const Text& kilobytes);
    void setRateLimitKilobytes(const Text& typed);
    Text rateLimitInKilobytes() const;

    // The first setting the run cannot start with, in the order a start checks them.
    std::optional<SettingsProblem> check() const;
    // The watchdog's time, whether or not the watchdog is on.
    std::optional<SettingsProblem> watchdogProblem() const;
    std::optional<SettingsProblem> proxyProblem() const;
    // Downloads at once in the fast mode: parallel, kept within its limits.
    int32_t parallelWithinLimits() const;
};

// A tempo range as the options, the settings file and the messages write it:
// "70-180" (a fraction only where there is one, "62.5-140").
std::string tempoRangeText(const TempoRange& range);

// The save folder both faces start from: the user's music folder's "DJ/".
QString defaultSaveFolder();
// The user's home folder: HOME when it is an absolute path, else the
// password database's (a service, su), never the empty text.
std::filesystem::path homeFolder();

// What a transfer of record's media from mediaUrl needs under settings (its
// earlier reply's size and validator included), as values for another thread.
DownloadJob downloadJobFor(const TrackRecord& record, const Text& mediaUrl, const RunSettings& settings);
// The file record's download writes under settings, in the save folder.
std::filesystem::path mediaPathFor(const TrackRecord& record, const RunSettings& settings);

} // namespace zd
