/*
 * Holds the command-line option tables, one for headless runs and one for the window. Each row
 * gives names, argument, whether that argument is optional, a value kind, and description lines
 * already wrapped for a terminal. Each table is built on first use and kept for the program's
 * life. optionLines lays a table out as aligned help text, and the usage texts add the shared
 * environment and exit-status lines. The manual page reads the same rows and lines, so changing a
 * row changes both.
 */
#include "cli/OptionTable.h"

#include "core/RowNote.h"
#include "core/RunSettings.h"
#include "core/WatchRounds.h"
#include "extract/RowState.h"

namespace zd {
namespace {

// "waiting, downloading, …": the tokens a script may meet, as the events give them.
template <typename Values, typename Token> std::string tokenList(const Values& values, Token token) {
    // The tokens are joined with ", " and nothing goes before the first, so three values give "a,
    // b, c" and no values give an empty string. Converting to std::string lets the token function
    // return any type a std::string can be built from.
    std::string list;
    for (const auto value : values)
        list += (list.empty() ? "" : ", ") + std::string(token(value));
    return list;
}

std::string number(int32_t value) {
    return std::to_string(value);
}

std::vector<OptionRow> makeHeadlessRows() {
    using V = OptionValue;
    // Each range is written from the two limits as "fewest-most", so the help text follows the
    // limits when they change.
    const std::string parallel = number(RunSettings::fewestParallel) + "-" + number(RunSettings::mostParallel);
    const std::string minutes = number(WatchRounds::fewestMinutes) + "-" + number(WatchRounds::mostMinutes);
    // Fields in order: short name, long name, argument, whether the argument may be left out,
    // value kind, description lines. Long descriptions are split into lines that fit beside the
    // description column, and the manual page joins them back. Only --watch has an optional
    // argument, shown as [MINUTES].
    return {
        {"-o", "--output", "DIR", false, V::folder, {"save folder (default: the window's, ~/Music/DJ/)"}},
        {"-n", "--limit", "N", false, V::number, {"take at most N tracks from each category page"}},
        {"",
         "--interval",
         "S",
         false,
         V::number,
         {"seconds each track is given to start (default " + number(RunSettings::defaultIntervalSeconds) + ")"}},
        {"", "--watchdog", "S", false, V::number, {"fail a download that receives nothing for S seconds"}},
        {"",
         "--fast",
         "",
         false,
         V::none,
         {"start the next track as soon as a download ends (its",
          "page is read ahead); --interval then only bounds the", "wait for a track's link"}},
        {"", "--parallel", "N", false, V::number, {"with --fast (which it implies): N downloads at once, " + parallel}},
        {"",
         "--no-skip",
         "",
         false,
         V::none,
         {"download a track again even when a file of its name", "and of the media's size is already in the folder"}},
        {"",
         "--json",
         "",
         false,
         V::none,
         {"one JSON object per event on the standard output;", "a finished row's \"state\" is one of",
          tokenList(everyRowState, rowStateToken), "(its words in \"stateText\"), a note's \"kind\" one of",
          tokenList(everyRowNoteKind, rowNoteKindToken)}},
        {"-q", "--quiet", "", false, V::none, {"no progress, only errors"}},
        {"",
         "--export-links",
         "FILE",
         false,
         V::file,
         {"resolve every media link without downloading and", "write an aria2 input file (- for the standard output),",
          "readable by you only: it holds the proxy's password"}},
        {"",
         "--aria2-rpc",
         "URL",
         false,
         V::address,
         {"hand every media link, as soon as it is read, to a running",
          "aria2 at its JSON-RPC address (aria2c --enable-rpc;",
          "http://127.0.0.1:6800/jsonrpc) instead of downloading it"}},
        {"",
         "--aria2-secret",
         "TOKEN",
         false,
         V::text,
         {"the token of that aria2 (its --rpc-secret); every", "local user can read it in the process list until",
          "the program hides it: prefer the file below or", "ZARVO_DL_ARIA2_SECRET in the environment"}},
        {"",
         "--aria2-secret-file",
         "FILE",
         false,
         V::file,
         {"read the token from FILE's first line; FILE", "must be readable by you only (chmod 600)"}},
        {"",
         "--download-archive",
         "FILE",
         false,
         V::file,
         {"keep a record of the tracks downloaded (by their", "page) in FILE, and skip every track it names"}},
        {"",
         "--proxy",
         "URL",
         false,
         V::address,
         {"send every request (category page, track pages,", "media) through URL: http://HOST:PORT,",
          "socks5://HOST:PORT or socks5h://HOST:PORT, with", "USER:PASSWORD@ before HOST for an HTTP proxy (%40",
          "for an @ in them); the environment's proxy", "variables (NO_PROXY too) are never used. aria2",
          "(--aria2-rpc, --export-links) is given it too, and", "takes an http:// proxy only. A password in URL can",
          "be read by every local user in the process list", "until the program hides it: prefer --proxy-file or",
          "ZARVO_DL_PROXY in the environment"}},
        {"",
         "--proxy-file",
         "FILE",
         false,
         V::file,
         {"read the proxy's URL from FILE's first line; FILE", "must be readable by you only (chmod 600)"}},
        {"",
         "--limit-rate",
         "RATE",
         false,
         V::number,
         {"at most RATE bytes per second for all downloads together;",
          "K, M or G after the number counts 1024s, as curl's does;",
          "aria2 is given it as each download's own limit"}},
        {"",
         "--playlist",
         "FILE",
         false,
         V::file,
         {"write the tracks this run downloads (not those already",
          "there) to FILE, an M3U playlist (UTF-8, paths from", "FILE's folder) that replaces it; FILE is left as it",
          "is when the run downloads nothing"}},
        {"",
         "--watch",
         "MINUTES",
         true,
         V::number,
         {"after the batch, read the pages again every MINUTES",
          "(" + minutes + ") and download only the new tracks: those neither in",
          "the record (--download-archive, or the window's) nor",
          "in the folder; a round the site cannot answer is tried", "again a period later. Without MINUTES, the period",
          "is the settings file's; without ADDRESS, every", "subscription is watched. Runs until Ctrl-C or SIGTERM:",
          "the running track finishes, then exit 0; twice cancels it"}},
        {"",
         "--all-pages",
         "",
         false,
         V::none,
         {"with a record, read every page of a range; otherwise",
          "the pages are read in order and those after the first", "one with no new track are not"}},
        {"",
         "--tags",
         "",
         false,
         V::none,
         {"give each completed file its track's name (title), the", "category page's title or address (album) and the",
          "track's page (comment) as tags; a file that is no", "MPEG-4 is kept as it came, with a note"}},
        {"",
         "--analyze",
         "",
         false,
         V::none,
         {"listen to every track completed: its tempo (BPM), key,",
          "ReplayGain loudness, and whether the library holds its",
          "audio already (a duplicate); with --tags these go into", "the file's tags"}},
        {"",
         "--analyze-folder",
         "DIR",
         false,
         V::folder,
         {"analyse and tag the complete tracks DIR", "holds already, with its catalogue, and exit; a track",
          "analysed once is not analysed again"}},
        {"",
         "--skip-duplicates",
         "",
         false,
         V::none,
         {"with the analysis: leave a track whose audio the", "library holds already out of the playlist"}},
        {"",
         "--tempo-range",
         "LOW-HIGH",
         false,
         V::number,
         {"fold the tempo found into LOW-HIGH beats",
          "per minute (default " + tempoRangeText(TempoRange{}) + "); HIGH at least twice LOW"}},
        {"",
         "--key-notation",
         "NAME",
         false,
         V::text,
         {"write keys as standard (Am), camelot (8A) or", "openkey (1m)"}},
        {"",
         "--list",
         "",
         false,
         V::none,
         {"print the tracks the pages list (number, name, page,",
          "file name; with --json one extracted event) and exit"}},
        {"",
         "--subscribe",
         "ADDRESS",
         false,
         V::address,
         {"add the category page ADDRESS (a range too) to the",
          "subscriptions, saved into -o DIR when given, and exit"}},
        {"", "--unsubscribe", "ADDRESS", false, V::address, {"take ADDRESS out of the subscriptions and exit"}},
        {"", "--subscriptions", "", false, V::none, {"print the subscriptions (with --json as JSON) and exit"}},
        {"",
         "--config",
         "FILE",
         false,
         V::file,
         {"read the settings from FILE instead of the settings file",
          "($XDG_CONFIG_HOME/zarvo-dl/zarvo-dl.conf); an option", "given wins over the environment and the file"}},
        {"-h", "--help", "", false, V::none, {"print this help and exit"}},
        {"-V", "--version", "", false, V::none, {"print the name and version and exit"}},
    };
}

// Both tables carry their own --config, --help and --version rows, so a change to one of these is
// made in each.
std::vector<OptionRow> makeWindowRows() {
    using V = OptionValue;
    return {
        {"", "--minimized", "", false, V::none, {"start in the tray, with no window shown"}},
        {"",
         "--config",
         "FILE",
         false,
         V::file,
         {"read the settings from FILE instead of the settings file", "($XDG_CONFIG_HOME/zarvo-dl/zarvo-dl.conf)"}},
        {"-h", "--help", "", false, V::none, {"print this help and exit"}},
        {"-V", "--version", "", false, V::none, {"print the name and version and exit"}},
    };
}

std::string lines(const std::vector<std::string>& texts) {
    std::string text;
    // Every line gets its own newline, the last one too.
    for (const std::string& line : texts)
        text += line + "\n";
    return text;
}

} // namespace

const std::vector<OptionRow>& headlessOptionRows() {
    // A function-local static is built on the first call, once even when several threads call. The
    // returned reference stays valid until the program ends.
    static const std::vector<OptionRow> rows = makeHeadlessRows();
    return rows;
}

const std::vector<OptionRow>& windowOptionRows() {
    static const std::vector<OptionRow> rows = makeWindowRows();
    return rows;
}

std::string optionLines(const std::vector<OptionRow>& rows, size_t descriptionColumn) {
    std::string text;
    for (const OptionRow& row : rows) {
        // The long name always starts six columns in: "  -o, " when there is a short name, six
        // spaces when there is not, so long names line up.
        std::string names = row.shortName.empty() ? "      " : "  " + row.shortName + ", ";
        names += row.longName;
        if (!row.argument.empty())
            names += row.argumentIsOptional ? " [" + row.argument + "]" : " " + row.argument;
        // For example, "  -o, --output DIR" is 18 characters, so at column 26 eight spaces follow.
        // "      --aria2-secret-file FILE" is 30, past the column, so it gets two spaces and its
        // first description line starts at 32, while later lines start at 26.
        names += names.size() < descriptionColumn ? std::string(descriptionColumn - names.size(), ' ') : "  ";
        // A row with no description lines prints nothing, not even its names.
        for (size_t i = 0; i < row.description.size(); ++i)
            text += (i == 0 ? names : std::string(descriptionColumn, ' ')) + row.description[i] + "\n";
    }
    return text;
}

std::vector<std::string> environmentLines() {
    // These lines serve the usage text, which puts a label before the first line, and the manual
    // page, which joins them into one paragraph.
    return {"ZARVO_DL_PROXY and ZARVO_DL_ARIA2_SECRET give the proxy and the",
            "aria2 token when no option does (an option wins)."};
}

std::vector<std::string> exitStatusLines() {
    return {"0 when every track is complete, 1 when any failed or a category",
            "page could not be read (the others' tracks are downloaded), 2 for a usage error",
            "or when no category page could be read, 130 when interrupted."};
}

std::string headlessUsageText() {
    std::vector<std::string> environment = environmentLines();
    // front() needs both lists non-empty, which the two functions above guarantee.
    environment.front() = "Environment: " + environment.front();
    std::vector<std::string> exitStatus = exitStatusLines();
    exitStatus.front() = "Exit status: " + exitStatus.front();
    // 26 is the headless table's description column and 21 is the window's below; a name wider
    // than its column pushes its first description line to the right.
    return "Usage: zarvo-dl --headless [OPTION]... ADDRESS...\n"
           "  or:  zarvo-dl --headless --watch [MINUTES] [OPTION]...\n"
           "  or:  zarvo-dl --headless --subscribe ADDRESS [-o DIR]\n"
           "  or:  zarvo-dl --headless --unsubscribe ADDRESS | --subscriptions [--json]\n"
           "Downloads every track of the category pages, with no window.\n"
           "\n"
           "ADDRESS is a category page address (http://<site>/sort/c1/1.html); several\n"
           "may be given, and curl's range syntax names a run of pages:\n"
           "http://<site>/sort/c1/[1-5].html, http://<site>/sort/{c1,c2}/1.html.\n"
           "A track listed by more than one page is downloaded once.\n"
           "Failed transfers are tried again; a partial file (.part) is continued, by\n"
           "the next attempt or by running the same command again.\n"
           "\n" +
           optionLines(headlessOptionRows(), 26) + "\n" + lines(environment) + "\n" + lines(exitStatus) +
           "Every save folder keeps a catalogue of its tracks (.zarvo-dl.sqlite3): a new\n"
           "track never takes another's file, and tracks a run did not finish are taken up\n"
           "again by the next run of the same pages.\n"
           "Ctrl-C once finishes the running track and starts no other; twice cancels it.\n";
}

std::string windowUsageText() {
    return "Usage: zarvo-dl [OPTION]... [ADDRESS]\n"
           "Batch downloader for the tracks of a zarvo category page.\n"
           "\n"
           "Opens the window. ADDRESS, when given, is a category page address\n"
           "(http://<site>/sort/c1/1.html) put into the address box.\n"
           "\n" +
           optionLines(windowOptionRows(), 21) +
           "\n"
           "zarvo-dl --headless [OPTION]... ADDRESS... runs a batch with no window;\n"
           "zarvo-dl --headless --help tells more.\n";
}

} // namespace zd
