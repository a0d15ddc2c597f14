#include "cli/HeadlessSettings.h"

#include "aria2/Aria2Entry.h"
#include "core/KeptSettings.h"
#include "core/QtText.h"
#include "text/Codec.h"

namespace zd {

RunSettings settingsOf(const HeadlessOptions& options, const std::filesystem::path& saveFolder,
                       const FileSettings& file) {
    RunSettings settings;
    // The file's settings lie under the options; the folder is decided already
    // (saveFolderOf), and the file's playlist is named in it. Paths go on as
    // the bytes they were given as: a name the site's code page cannot spell is still the user's.
    FileSettings underOptions = file;
    underOptions.saveFolder = saveFolder;
    applyFileSettings(underOptions, settings, defaultDataFolder());
    if (options.intervalSeconds)
        settings.intervalSeconds = *options.intervalSeconds;
    settings.rowCount = options.limit;
    if (options.watchdogSeconds) {
        settings.watchdog = true;
        settings.watchdogSeconds = *options.watchdogSeconds;
    } else if (!file.watchdog || !*file.watchdog) {
        // The watchdog is off unless an option or the file turns it on.
        settings.watchdog = false;
        settings.watchdogSeconds = file.watchdogSeconds.value_or(0);
    }
    if (!options.skipExisting)
        settings.skipExisting = false;
    if (options.fast)
        settings.fastMode = true;
    if (options.parallel)
        settings.parallel = *options.parallel;
    if (options.listOnly)
        settings.downloadRecord.clear();
    else if (!options.downloadArchive.empty())
        settings.downloadRecord = options.downloadArchive;
    settings.proxy = utf8ToCp936(options.proxy);
    if (options.rateLimit)
        settings.rateLimit = *options.rateLimit;
    if (!options.playlist.empty())
        settings.playlistFile = options.playlist;
    if (options.tags)
        settings.writeTags = true;
    if (options.analyze)
        settings.analyze = true;
    if (options.skipDuplicates)
        settings.skipDuplicates = true;
    if (options.tempoRange)
        settings.tempoRange = *options.tempoRange;
    if (options.keyNotation)
        settings.keyNotation = *options.keyNotation;
    return settings;
}

std::optional<std::string> takeFileProxy(HeadlessOptions& options, const FileSettings& file,
                                         const std::filesystem::path& settingsFile) {
    if (!options.proxySource.empty() || !file.proxy)
        return std::nullopt;
    if ((!options.aria2Rpc.empty() || options.exportLinks) && !aria2TakesProxy(*file.proxy))
        return "aria2 has no SOCKS support: with --aria2-rpc or --export-links, the proxy of " + settingsFile.string() +
               " must be an http:// proxy";
    options.proxy = cp936ToUtf8(*file.proxy);
    options.proxySource = settingsFile.string();
    return std::nullopt;
}

std::string saveFolderOf(const HeadlessOptions& options, const FileSettings& file) {
    if (!options.outputFolder.empty())
        return options.outputFolder;
    if (file.saveFolder)
        return file.saveFolder->string();
    return qStringToPath(defaultSaveFolder()).string();
}

} // namespace zd
