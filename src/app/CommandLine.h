#pragma once
// The program's command line, read before Qt starts so that asking for the
// version or the usage, or a mistyped option, never opens a window or starts
// the browser.

#include <optional>
#include <string>
#include <vector>

namespace zd {

struct CommandLine {
    enum class Action { openWindow, printVersion, printHelp, usageError };
    Action action = Action::openWindow;
    std::string address;                   // the category page to put into the window, as given (may be empty)
    std::string error;                     // for usageError: one line naming the cause
    bool minimized = false;                // --minimized: start in the tray, the window hidden
    std::optional<std::string> configFile; // --config: the settings file in place of the default one
};

// arguments: the command line without the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// What main does for every action but openWindow: prints to stdout or stderr
// and gives the exit status (0, or 2 for a usage error). usage: the text
// --help prints, made by the command line's table of options.
int reportCommandLine(const CommandLine& commandLine, const std::string& usage);

} // namespace zd
