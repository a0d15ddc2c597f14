#pragma once
// The command line of a headless batch: zarvo-dl --headless [options] ADDRESS...
// Read before Qt starts; every mistake is reported here, before any request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zd {

struct HeadlessOptions {
    enum class Action { run, printVersion, printHelp, usageError };
    Action action = Action::run;
    std::string error; // for usageError: one line naming the cause

    std::vector<std::string> addresses; // as given, patterns not yet expanded
    std::string outputFolder;           // empty: the window's default save folder
    std::string limit;                  // rows per category page; empty for all
    int32_t intervalSeconds = 15;
    std::optional<int32_t> watchdogSeconds; // off unless given
    bool json = false;
    bool quiet = false;
    bool skipExisting = true; // --no-skip turns it off
    bool fast = false;        // --fast, or --parallel
    int32_t parallel = 1;
    std::optional<std::string> exportLinks; // a file, or "-" for stdout
    bool listOnly = false;                  // --list: print the rows, download nothing
    std::string downloadArchive;            // --download-archive: the record of what was downloaded
    std::string proxy;                      // --proxy: every request of the site goes through it
    std::string aria2Rpc;                   // --aria2-rpc: a running aria2's JSON-RPC address; empty to download here
    std::string aria2Secret;                // --aria2-secret: its --rpc-secret; never printed
    std::string rateLimit;                  // --limit-rate: curl's syntax; empty for no limit
};

// arguments: everything after the program's name, "--headless" included.
HeadlessOptions parseHeadlessOptions(const std::vector<std::string>& arguments);

std::string headlessUsageText();

} // namespace zd
