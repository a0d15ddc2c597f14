#include "cli/HeadlessSettings.h"

#include "text/Codec.h"

namespace zd {

RunSettings settingsOf(const HeadlessOptions& options, const std::filesystem::path& saveFolder) {
    RunSettings settings;
    // Paths go on as the bytes they were given as: a name the site's code page cannot spell is still the user's.
    settings.saveFolder = saveFolder;
    settings.intervalSeconds = options.intervalSeconds.value_or(RunSettings::defaultIntervalSeconds);
    settings.rowCount = options.limit;
    settings.watchdog = options.watchdogSeconds.has_value();
    settings.watchdogSeconds = options.watchdogSeconds.value_or(0);
    settings.skipExisting = options.skipExisting;
    settings.fastMode = options.fast;
    settings.parallel = options.parallel.value_or(RunSettings::fewestParallel);
    if (!options.listOnly)
        settings.downloadRecord = options.downloadArchive;
    settings.proxy = utf8ToCp936(options.proxy);
    settings.rateLimit = options.rateLimit.value_or(0);
    settings.playlistFile = options.playlist;
    settings.writeTags = options.tags;
    return settings;
}

} // namespace zd
