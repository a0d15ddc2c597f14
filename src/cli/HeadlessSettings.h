#pragma once
// The one mapping between the command line's options and the run's settings.

#include "cli/HeadlessOptions.h"
#include "core/RunSettings.h"

#include <filesystem>

namespace zd {

// What the options say, as the run reads it, with the files saved in
// saveFolder. --list reads the pages as the site lists them: no record takes
// part in it.
RunSettings settingsOf(const HeadlessOptions& options, const std::filesystem::path& saveFolder);

} // namespace zd
