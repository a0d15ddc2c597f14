/*
 * Turns the arguments into one CommandLine. Help or version ends the scan at once and drops
 * whatever came before, while an unknown option, an empty --config or a second address gives a
 * usage error. reportCommandLine prints for every action but openWindow and returns the exit
 * status.
 */
#include "app/CommandLine.h"

#include "core/ProgramVersion.h"

#include <cstdio>

namespace zd {
namespace {

CommandLine commandLineFailure(std::string error) {
    CommandLine result;
    result.action = CommandLine::Action::usageError;
    result.error = std::move(error);
    return result;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    bool optionsEnded = false;
    std::vector<std::string> addresses;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" counts as an address, and after "--" every argument does; e.g. {"--", "-x"}
        // gives the address "-x".
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            addresses.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            // Clearing the result drops any option read earlier, such as --minimized.
            result = {};
            result.action = CommandLine::Action::printHelp;
            return result;
        } else if (argument == "-V" || argument == "--version") {
            result = {};
            result.action = CommandLine::Action::printVersion;
            return result;
        } else if (argument == "--minimized") {
            result.minimized = true;
        } else if (argument == "--config" || argument.rfind("--config=", 0) == 0) {
            // "--config=FILE" is the same as "--config FILE".
            const size_t equals = argument.find('=');
            // A trailing bare "--config" takes nothing: it fails below unless an earlier --config
            // already set a name, and a later --config replaces an earlier one.
            if (equals != std::string::npos)
                result.configFile = argument.substr(equals + 1);
            else if (i + 1 < arguments.size())
                result.configFile = arguments[++i];
            if (!result.configFile || result.configFile->empty())
                return commandLineFailure("--config needs a file");
        } else {
            return commandLineFailure("unknown option '" + argument + "'");
        }
    }
    // Checked after the scan, so a bad option anywhere on the line is reported before too many
    // addresses.
    if (addresses.size() > 1)
        return commandLineFailure("only one category page address can be given");
    if (!addresses.empty())
        result.address = addresses.front();
    return result;
}

int reportCommandLine(const CommandLine& commandLine, const std::string& usage) {
    switch (commandLine.action) {
    case CommandLine::Action::printVersion:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    case CommandLine::Action::printHelp:
        std::fputs(usage.c_str(), stdout);
        return 0;
    case CommandLine::Action::usageError:
        std::fprintf(stderr, "zarvo-dl: %s\n%s", commandLine.error.c_str(), usage.c_str());
        return 2;
    case CommandLine::Action::openWindow:
        break;
    }
    return 0;
}

} // namespace zd
