#pragma once
// --subscribe, --unsubscribe and --subscriptions: the subscriptions as the
// settings file keeps them, changed one at a time under its lock (the window
// may be changing it too) and listed with what their last reading found.

#include "cli/HeadlessOptions.h"
#include "core/SettingsFile.h"

#include <filesystem>

namespace zd {

// The exit status: 0 done, 1 nothing to unsubscribe, 2 a usage mistake or a
// file that cannot be changed. read: the settings file as it stands.
int runSubscriptionCommand(const HeadlessOptions& options, const std::filesystem::path& settingsFile,
                           const SettingsFileRead& read);

} // namespace zd
