#pragma once
// The command line of a headless batch: zarvo-dl --headless [options] ADDRESS...
// Read before Qt starts; every mistake is reported here, before any request.

#include "analysis/MusicalKey.h"
#include "analysis/TempoRange.h"
#include "cli/Secrets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zd {

struct HeadlessOptions {
    // subscribe, unsubscribe and listSubscriptions change or print the subscriptions and run nothing;
    // analyzeFolder listens to the tracks a folder holds already, and downloads nothing.
    enum class Action {
        run,
        subscribe,
        unsubscribe,
        listSubscriptions,
        analyzeFolder,
        printVersion,
        printHelp,
        usageError
    };
    Action action = Action::run;
    std::string error; // for usageError: one line naming the cause

    std::vector<std::string> addresses;    // as given, patterns not yet expanded; none with --watch: every subscription
    std::string subscriptionAddress;       // --subscribe, --unsubscribe: the category page, as given
    std::optional<std::string> configFile; // --config: the settings file in place of the default one
    std::string outputFolder;              // empty: the window's default save folder
    std::optional<int32_t> limit;          // rows per category page; nothing for all
    // The settings a settings file may give too are empty when no option gave them, so that an
    // option wins over the file and the file over the defaults (RunSettings).
    std::optional<int32_t> intervalSeconds;
    std::optional<int32_t> watchdogSeconds; // off unless given
    bool json = false;
    bool quiet = false;
    bool skipExisting = true; // --no-skip turns it off
    bool fast = false;        // --fast, or --parallel
    std::optional<int32_t> parallel;
    std::optional<std::string> exportLinks; // a file, or "-" for stdout
    bool listOnly = false;                  // --list: print the rows, download nothing
    std::string downloadArchive;            // --download-archive: the record of what was downloaded
    std::string proxy;                      // --proxy: every request of the site goes through it
    std::string proxySource;                // the option, or the variable, that gave it; empty when none did
    std::string aria2Rpc;                   // --aria2-rpc: a running aria2's JSON-RPC address; empty to download here
    std::string aria2Secret;                // --aria2-secret: its --rpc-secret; never printed
    std::optional<int64_t> rateLimit;       // --limit-rate: bytes per second; 0 for no limit
    std::string playlist;                   // --playlist: the tracks downloaded, in an M3U file; empty for none
    bool watch = false;                     // --watch: read the pages again and again
    std::optional<int32_t> watchMinutes;    // every that many minutes; none: at the settings file's period
    bool allPages = false;                  // --all-pages: a range is read whole, whatever the record holds
    bool tags = false;                      // --tags: a completed file gets its name, category and page as tags
    bool analyze = false;                   // --analyze: every completed track is listened to
    std::string analyzeFolder;              // --analyze-folder: the folder whose complete tracks are listened to
    bool skipDuplicates = false;            // --skip-duplicates: a duplicate stays out of the playlist
    std::optional<TempoRange> tempoRange;   // --tempo-range
    std::optional<KeyNotation> keyNotation; // --key-notation
    // Where the arguments hold the proxy's password and the aria2 token, to be hidden from the process list.
    std::vector<SecretBytes> secretBytes;
};

// arguments: everything after the program's name, "--headless" included.
// The proxy and the aria2 token come from an option, its file (--proxy-file,
// --aria2-secret-file) or else the environment (proxyVariable, aria2SecretVariable).
HeadlessOptions parseHeadlessOptions(const std::vector<std::string>& arguments);

} // namespace zd
