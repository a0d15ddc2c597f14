#include "app/CommandLine.h"

#include "core/ProgramVersion.h"

#include <cstdio>

namespace zd {

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    bool optionsEnded = false;
    std::vector<std::string> addresses;
    for (const std::string& argument : arguments) {
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            addresses.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            return {CommandLine::Action::printHelp, {}, {}};
        } else if (argument == "-V" || argument == "--version") {
            return {CommandLine::Action::printVersion, {}, {}};
        } else {
            return {CommandLine::Action::usageError, {}, "unknown option '" + argument + "'"};
        }
    }
    if (addresses.size() > 1)
        return {CommandLine::Action::usageError, {}, "only one category page address can be given"};
    if (!addresses.empty())
        result.address = addresses.front();
    return result;
}

std::string usageText() {
    return "Usage: zarvo-dl [OPTION] [ADDRESS]\n"
           "Batch downloader for the tracks of a zarvo category page.\n"
           "\n"
           "Opens the window. ADDRESS, when given, is a category page address\n"
           "(http://<site>/sort/c1/1.html) put into the address box.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "  -V, --version  print the name and version and exit\n"
           "\n"
           "zarvo-dl --headless [OPTION]... ADDRESS... runs a batch with no window;\n"
           "zarvo-dl --headless --help tells more.\n";
}

int reportCommandLine(const CommandLine& commandLine) {
    switch (commandLine.action) {
    case CommandLine::Action::printVersion:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    case CommandLine::Action::printHelp:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::usageError:
        std::fprintf(stderr, "zarvo-dl: %s\n%s", commandLine.error.c_str(), usageText().c_str());
        return 2;
    case CommandLine::Action::openWindow:
        break;
    }
    return 0;
}

} // namespace zd
