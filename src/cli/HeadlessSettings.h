#pragma once
// The one mapping between the command line's options and the run's settings.

#include "cli/HeadlessOptions.h"
#include "core/RunSettings.h"
#include "core/SettingsFile.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zd {

// What the options say, as the run reads it, with the files saved in
// saveFolder: the defaults, then what the settings file gives, then the
// options given (the proxy is the options' already: an option, the
// environment, or else the file). --list reads the pages as the site lists
// them: no record takes part in it.
RunSettings settingsOf(const HeadlessOptions& options, const std::filesystem::path& saveFolder,
                       const FileSettings& file = {});
// The settings file's proxy, when no option and no environment gave one
// (options.proxySource is empty): taken into options. Nothing, or why it
// cannot be used (words, UTF-8): aria2 takes no SOCKS proxy.
std::optional<std::string> takeFileProxy(HeadlessOptions& options, const FileSettings& file,
                                         const std::filesystem::path& settingsFile);
// The save folder: -o, or the settings file's, or the window's default.
std::string saveFolderOf(const HeadlessOptions& options, const FileSettings& file);

} // namespace zd
