// The command line of a headless batch: what each option sets, and the
// mistakes refused before anything starts; and the texts it prints.

#include "cli/HeadlessOptions.h"
#include "cli/HeadlessSettings.h"
#include "cli/TerminalText.h"
#include "text/Codec.h"

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace zd {
namespace {

using Action = HeadlessOptions::Action;

// Each option's field is checked from one full command line, then from a bare one to see what is
// left unset and how settingsOf fills it.
TEST(HeadlessOptions, OptionsSetTheBatch) {
    // Both forms of a value are taken: "--limit=3" joins name and value, "--interval 20" gives
    // them as two words. The two words that begin with no dash are kept, in order, as the
    // addresses.
    const HeadlessOptions options =
        parseHeadlessOptions({"--headless", "-o", "/tmp/x", "--limit=3", "--interval", "20", "--watchdog", "9",
                              "--json", "-q", "--export-links", "links.txt", "http://a/1.html", "http://b/[1-2].html"});
    ASSERT_EQ(options.action, Action::run) << options.error;
    EXPECT_EQ(options.outputFolder, "/tmp/x");
    EXPECT_EQ(options.limit, 3);
    EXPECT_EQ(options.intervalSeconds, 20);
    EXPECT_EQ(options.watchdogSeconds, 9);
    EXPECT_TRUE(options.json);
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.exportLinks, "links.txt");
    // The bracketed range in the second address is kept as written; the parser does not expand
    // "[1-2]" into two addresses.
    EXPECT_EQ(options.addresses, (std::vector<std::string>{"http://a/1.html", "http://b/[1-2].html"}));

    // What no option gave is left to the settings file, and else to the run's defaults.
    const HeadlessOptions defaults = parseHeadlessOptions({"--headless", "http://a/"});
    // Options not given stay empty optionals rather than default numbers, so that a settings file
    // can still supply them before the run's own defaults apply.
    EXPECT_FALSE(defaults.intervalSeconds);
    EXPECT_FALSE(defaults.parallel);
    EXPECT_FALSE(defaults.rateLimit);
    EXPECT_FALSE(defaults.configFile);
    EXPECT_TRUE(defaults.proxySource.empty());
    // settingsOf fills what the options left empty: an interval of 15 seconds, one download at a
    // time and a rate limit of 0.
    const RunSettings settings = settingsOf(defaults, "/x");
    EXPECT_EQ(settings.intervalSeconds.seconds(), 15);
    EXPECT_EQ(settings.parallel, 1);
    EXPECT_EQ(settings.rateLimit, 0);
    EXPECT_FALSE(defaults.watchdogSeconds);
    EXPECT_TRUE(defaults.outputFolder.empty());
    EXPECT_FALSE(defaults.limit);
    EXPECT_FALSE(defaults.exportLinks);

    // Skipping what already exists is on unless --no-skip turns it off; fast mode is off unless
    // asked for.
    EXPECT_FALSE(defaults.fast);
    EXPECT_TRUE(defaults.skipExisting);
    // "--parallel 3" sets fast as well as parallel, so --fast need not be given with it;
    // "--parallel 5" and "--parallel 0" are refused below, while 3 is accepted here.
    const HeadlessOptions fast = parseHeadlessOptions({"--headless", "--parallel", "3", "--no-skip", "http://a/"});
    EXPECT_TRUE(fast.fast) << "--parallel implies --fast";
    EXPECT_EQ(fast.parallel, 3);
    EXPECT_FALSE(fast.skipExisting);
    EXPECT_TRUE(parseHeadlessOptions({"--headless", "--fast", "http://a/"}).fast);
    EXPECT_FALSE(defaults.tags);
    EXPECT_TRUE(parseHeadlessOptions({"--headless", "--tags", "http://a/"}).tags);

    // The equals form of --aria2-rpc and the two-word form of --aria2-secret may be mixed in one
    // command line.
    const HeadlessOptions aria2 = parseHeadlessOptions(
        {"--headless", "--aria2-rpc=https://h:6800/jsonrpc", "--aria2-secret", "tok", "http://a/"});
    ASSERT_EQ(aria2.action, Action::run) << aria2.error;
    EXPECT_EQ(aria2.aria2Rpc, "https://h:6800/jsonrpc");
    EXPECT_EQ(aria2.aria2Secret, "tok");
    // An http proxy with a password may go with --aria2-rpc; a SOCKS proxy with it is refused
    // below.
    EXPECT_EQ(parseHeadlessOptions({"--headless", "--proxy", "http://u:p@h:1", "--aria2-rpc", "http://h/", "http://a/"})
                  .action,
              Action::run);
    // The K suffix multiplies by 1024, so "512K" is 524288 bytes per second; "1.5M" is refused
    // below, so the number before a suffix must be whole.
    EXPECT_EQ(parseHeadlessOptions({"--headless", "--limit-rate", "512K", "http://a/"}).rateLimit, 512 * 1024);
    // An explicit 0 is accepted and gives the same value as the default, while an empty
    // "--limit-rate=" is refused.
    EXPECT_EQ(parseHeadlessOptions({"--headless", "--limit-rate=0", "http://a/"}).rateLimit, 0);
    EXPECT_TRUE(defaults.playlist.empty());
    EXPECT_EQ(parseHeadlessOptions({"--headless", "--playlist", "新曲目.m3u", "http://a/"}).playlist, "新曲目.m3u");

    // 10080 minutes, seven days, is accepted here and 10081 is refused below; with "--watch 1"
    // accepted and 0 refused, the minutes run from 1 to 10080.
    const HeadlessOptions watch = parseHeadlessOptions({"--headless", "--watch=10080", "--all-pages", "http://a/"});
    ASSERT_EQ(watch.action, Action::run) << watch.error;
    EXPECT_EQ(watch.watchMinutes, 10080);
    EXPECT_TRUE(watch.allPages);
    EXPECT_EQ(parseHeadlessOptions({"--headless", "--watch", "1", "http://a/"}).watchMinutes, 1);
    EXPECT_FALSE(defaults.watchMinutes);
    EXPECT_FALSE(defaults.allPages);

    // The analysis: what is listened to, and how its figures are shown (the settings file may give these too).
    EXPECT_FALSE(defaults.analyze);
    // These four stay unset without their options, so a settings file can still give them.
    EXPECT_FALSE(defaults.skipDuplicates);
    EXPECT_FALSE(defaults.tempoRange);
    EXPECT_FALSE(defaults.keyNotation);
    EXPECT_TRUE(defaults.analyzeFolder.empty());
    // --analyze and --skip-duplicates go with an ordinary run; --tags is given alongside and does
    // not change the action.
    const HeadlessOptions analysis =
        parseHeadlessOptions({"--headless", "--analyze", "--skip-duplicates", "--tags", "http://a/"});
    ASSERT_EQ(analysis.action, Action::run) << analysis.error;
    EXPECT_TRUE(analysis.analyze);
    EXPECT_TRUE(analysis.skipDuplicates);
    // --analyze-folder turns the action into analyzeFolder and needs no address; below, an
    // address, -o, --watch, --list, --export-links, --aria2-rpc, --playlist or --subscriptions
    // with it is refused.
    const HeadlessOptions folder = parseHeadlessOptions({"--headless", "--analyze-folder=/m/DJ", "--json"});
    ASSERT_EQ(folder.action, Action::analyzeFolder) << folder.error;
    EXPECT_EQ(folder.analyzeFolder, "/m/DJ");
    EXPECT_TRUE(folder.json);

    // An unknown option after --version does not make this a usage error: the version is printed
    // and --bogus is never reported.
    EXPECT_EQ(parseHeadlessOptions({"--headless", "--version", "--bogus"}).action, Action::printVersion);
    EXPECT_EQ(parseHeadlessOptions({"--headless", "-h"}).action, Action::printHelp);
}

// Every command line below must come back as usageError with a reason; its last word labels a
// failure, and no reason may repeat the token "s3cret".
TEST(HeadlessOptions, MistakesAreRefusedWithAReason) {
    const std::vector<std::vector<std::string>> mistakes = {
        {"--headless"},
        {"--headless", "--interval", "-5", "http://a/"},
        {"--headless", "--interval", "abc", "http://a/"},
        {"--headless", "--interval", "0", "http://a/"},
        {"--headless", "--watchdog", "1.5", "http://a/"},
        {"--headless", "--limit", "0", "http://a/"},
        {"--headless", "http://a/", "--output"},
        {"--headless", "--frobnicate", "http://a/"},
        {"--headless", "--parallel", "5", "http://a/"},
        {"--headless", "--parallel", "0", "http://a/"},
        {"--headless", "--aria2-rpc", "ws://127.0.0.1:6800/jsonrpc", "http://a/"},
        {"--headless", "--aria2-rpc", "127.0.0.1:6800", "http://a/"},
        {"--headless", "--aria2-rpc", "http://h/jsonrpc", "--export-links", "-", "http://a/"},
        {"--headless", "--aria2-rpc", "http://h/jsonrpc", "--list", "http://a/"},
        {"--headless", "--aria2-secret", "s3cret", "http://a/"},
        {"--headless", "--limit-rate", "1.5M", "http://a/"},
        {"--headless", "--limit-rate=", "http://a/"},
        {"--headless", "--watch", "0", "http://a/"},
        {"--headless", "--watch", "10081", "http://a/"},
        {"--headless", "--watch", "1.5", "http://a/"},
        {"--headless", "--watch", "abc", "http://a/"},
        {"--headless", "--watch=", "http://a/"},
        {"--headless", "--watch", "--list"},
        {"--headless", "--json"},
        {"--headless", "--config"},
        {"--headless", "--config=", "http://a/"},
        // A subscription's change or list runs nothing, and takes its one address as its value.
        {"--headless", "--subscribe"},
        {"--headless", "--unsubscribe="},
        {"--headless", "--subscribe", "http://a/", "http://b/"},
        {"--headless", "--subscriptions", "http://a/"},
        {"--headless", "--subscribe", "http://a/", "--subscribe", "http://b/"},
        {"--headless", "--unsubscribe", "http://a/", "--subscriptions"},
        {"--headless", "--subscriptions", "--list"},
        {"--headless", "--subscriptions", "--watch"},
        {"--headless", "--subscribe", "http://a/", "--watch", "5"},
        {"--headless", "--subscribe", "http://a/", "--export-links", "x.txt"},
        {"--headless", "--unsubscribe", "http://a/", "--aria2-rpc", "http://h/jsonrpc"},
        {"--headless", "--watch", "5", "--list", "http://a/"},
        {"--headless", "--watch", "5", "--export-links", "-", "http://a/"},
        {"--headless", "--watch", "5", "--aria2-rpc", "http://h/jsonrpc", "http://a/"},
        {"--headless", "http://a/", "--limit-rate"},
        // aria2 has no SOCKS: it would fetch the media without the proxy.
        {"--headless", "--proxy", "socks5://127.0.0.1:1080", "--aria2-rpc", "http://h/jsonrpc", "http://a/"},
        {"--headless", "--proxy=socks5h://h:1080", "--export-links", "-", "http://a/"},
        {"--headless", "--playlist=", "http://a/"},
        // A playlist lists what was downloaded here, which these never do.
        {"--headless", "--playlist", "p.m3u", "--list", "http://a/"},
        {"--headless", "--playlist", "p.m3u", "--export-links", "-", "http://a/"},
        {"--headless", "--playlist", "p.m3u", "--aria2-rpc", "http://h/jsonrpc", "http://a/"},
        // aria2 writes those files: the program could not tag them.
        {"--headless", "--tags", "--aria2-rpc", "http://h/jsonrpc", "http://a/"},
        {"--headless", "--export-links", "-", "--tags", "http://a/"},
        // The links would go nowhere, or into the stream of JSON events.
        {"--headless", "--list", "--export-links", "x.txt", "http://a/"},
        {"--headless", "--json", "--export-links", "-", "http://a/"},
        // Nothing is downloaded here to listen to.
        {"--headless", "--analyze", "--list", "http://a/"},
        {"--headless", "--analyze", "--aria2-rpc", "http://h/jsonrpc", "http://a/"},
        {"--headless", "--export-links", "x.txt", "--analyze", "http://a/"},
        // A folder's own tracks are the whole of --analyze-folder.
        {"--headless", "--analyze-folder"},
        {"--headless", "--analyze-folder="},
        {"--headless", "--analyze-folder", "/m", "http://a/"},
        {"--headless", "--analyze-folder", "/m", "--watch"},
        {"--headless", "--analyze-folder", "/m", "--list"},
        {"--headless", "--analyze-folder", "/m", "--export-links", "x.txt"},
        {"--headless", "--analyze-folder", "/m", "--aria2-rpc", "http://h/jsonrpc"},
        {"--headless", "--analyze-folder", "/m", "--playlist", "p.m3u"},
        {"--headless", "--analyze-folder", "/m", "-o", "/n"},
        {"--headless", "--analyze-folder", "/m", "--subscriptions"},
        // A range a tempo cannot be folded into: less than an octave, or beyond what music has.
        {"--headless", "--tempo-range", "fast", "http://a/"},
        {"--headless", "--tempo-range", "100-150", "http://a/"},
        {"--headless", "--tempo-range", "20-60", "http://a/"},
        {"--headless", "--tempo-range", "160-320", "http://a/"},
        {"--headless", "--tempo-range", "180-70", "http://a/"},
        {"--headless", "http://a/", "--tempo-range"},
        {"--headless", "--key-notation", "sharps", "http://a/"},
        {"--headless", "--key-notation=", "http://a/"},
        {"--headless", "http://a/", "--key-notation"},
    };
    // Each row is parsed on its own; nothing is carried from one row to the next.
    for (const auto& arguments : mistakes) {
        const HeadlessOptions options = parseHeadlessOptions(arguments);
        EXPECT_EQ(options.action, Action::usageError) << arguments.back();
        EXPECT_FALSE(options.error.empty()) << arguments.back();
        // Only the --aria2-secret row holds "s3cret", but the check runs on every reason.
        EXPECT_EQ(options.error.find("s3cret"), std::string::npos) << "a token is never repeated";
    }
}

// The tempo range and the key notation as the options take them (parseTempoRange, keyNotationNamed).
TEST(HeadlessOptions, TheTempoRangeAndTheKeyNotation) {
    // Accepted ranges may put spaces round the dash, use an en dash as in "62.5–140", and hold
    // decimals. In each, HIGH is at least twice LOW: 140 ≥ 2 × 62.5. "20-60" and "160-320" also
    // meet that rule and are still refused above, so each end has bounds of its own, which 30-300
    // stays within.
    const struct {
        const char* range;
        double lowest, highest;
    } ranges[] = {{"70-180", 70, 180}, {"80 - 170", 80, 170}, {"62.5–140", 62.5, 140}, {"30-300", 30, 300}};
    for (const auto& c : ranges) {
        const HeadlessOptions options = parseHeadlessOptions({"--headless", "--tempo-range", c.range, "http://a/"});
        ASSERT_EQ(options.action, Action::run) << c.range << ": " << options.error;
        ASSERT_TRUE(options.tempoRange) << c.range;
        // Exact equality on doubles holds here because each bound is written in the text as a
        // value the parser can read exactly.
        EXPECT_EQ(options.tempoRange->lowest, c.lowest) << c.range;
        EXPECT_EQ(options.tempoRange->highest, c.highest) << c.range;
    }
    // The names are written in lower case; "openkey" gives KeyNotation::openKey, while "sharps"
    // and an empty value are refused.
    const std::pair<const char*, KeyNotation> notations[] = {
        {"standard", KeyNotation::standard}, {"camelot", KeyNotation::camelot}, {"openkey", KeyNotation::openKey}};
    for (const auto& [name, notation] : notations) {
        const HeadlessOptions options =
            parseHeadlessOptions({"--headless", std::string("--key-notation=") + name, "http://a/"});
        ASSERT_EQ(options.action, Action::run) << name << ": " << options.error;
        EXPECT_EQ(options.keyNotation, notation) << name;
    }
    // A mistake says what a range must be.
    const HeadlessOptions narrow = parseHeadlessOptions({"--headless", "--tempo-range", "100-150", "http://a/"});
    // The reason states the rule and quotes what was given in single quotes, "'100-150'", so the
    // user sees both.
    EXPECT_NE(narrow.error.find("HIGH at least twice LOW"), std::string::npos) << narrow.error;
    EXPECT_NE(narrow.error.find("'100-150'"), std::string::npos) << narrow.error;
}

// --watch alone leaves the period to the settings file, and with no address
// watches the subscriptions; the subscriptions' own options change or print them.
TEST(HeadlessOptions, WatchesAndSubscriptions) {
    // The cases show which word is taken as --watch's minutes: "--watch 5" gives 5, "--watch"
    // followed by "--json" or by "--" leaves the minutes empty, and "--watch abc" is refused
    // above. After "--", "-odd" is an address, not an option.
    const struct {
        std::vector<std::string> arguments;
        Action action;
        std::vector<std::string> addresses;
        bool watch;
        std::optional<int32_t> minutes;
        std::string subscription;
    } cases[] = {
        {{"--watch"}, Action::run, {}, true, std::nullopt, ""},
        {{"http://a/", "--watch"}, Action::run, {"http://a/"}, true, std::nullopt, ""},
        {{"--watch", "--json", "http://a/"}, Action::run, {"http://a/"}, true, std::nullopt, ""},
        {{"--watch", "--", "-odd"}, Action::run, {"-odd"}, true, std::nullopt, ""},
        {{"--watch", "5"}, Action::run, {}, true, 5, ""},
        {{"--watch=5", "http://a/"}, Action::run, {"http://a/"}, true, 5, ""},
        {{"--subscribe", "http://a/[1-3].html", "-o", "/m"},
         Action::subscribe,
         {},
         false,
         std::nullopt,
         "http://a/[1-3].html"},
        {{"--unsubscribe=http://a/"}, Action::unsubscribe, {}, false, std::nullopt, "http://a/"},
        {{"--subscriptions", "--json"}, Action::listSubscriptions, {}, false, std::nullopt, ""},
    };
    // Each row is prefixed with "--headless", and its first word names it in a failure.
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--headless"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const HeadlessOptions options = parseHeadlessOptions(arguments);
        const std::string name = c.arguments.front();
        ASSERT_EQ(options.action, c.action) << name << ": " << options.error;
        EXPECT_EQ(options.addresses, c.addresses) << name;
        EXPECT_EQ(options.watch, c.watch) << name;
        EXPECT_EQ(options.watchMinutes, c.minutes) << name;
        EXPECT_EQ(options.subscriptionAddress, c.subscription) << name;
    }
    // -o is kept alongside --subscribe, though the other run options with it are refused above.
    const HeadlessOptions subscribe = parseHeadlessOptions({"--headless", "--subscribe", "http://a/", "-o", "/m"});
    EXPECT_EQ(subscribe.outputFolder, "/m");
    EXPECT_TRUE(parseHeadlessOptions({"--headless", "--subscriptions", "--json"}).json);
    // --config takes its file name as a separate word, and --watch after it is not taken as part
    // of it.
    EXPECT_EQ(parseHeadlessOptions({"--headless", "--config", "z.conf", "--watch"}).configFile, "z.conf");
}

// Each row sets the proxy and token variables, builds a command line ending in one address, and
// expects either the proxy, token and proxy source or a reason holding the given text.
TEST(HeadlessOptions, TheProxyAndTheTokenComeFromAnOptionItsFileOrElseTheEnvironment) {
    test::TempFolder folder;
    using std::filesystem::perms;
    // The lambda writes the exact bytes, sets the permission bits, and returns the path as text
    // for the command line.
    const auto file = [&](const char* name, const std::string& content, perms mode) {
        const std::filesystem::path path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        std::filesystem::permissions(path, mode);
        return path.string();
    };
    const std::string proxyFile = file("proxy", "http://me:pw@h:1\r\nhttp://other@h:9\n", perms::owner_read);
    const std::string tokenFile = file("token", "tok-file", perms::owner_read | perms::owner_write);
    // Only the group read bit makes this file refused; the owner's execute bit that owner_all adds
    // is not a reason to refuse it.
    const std::string shared = file("shared", "tok\n", perms::owner_all | perms::group_read);
    // A file whose only content is a newline counts as empty, so line endings are stripped before
    // that check.
    const std::string blank = file("blank", "\n", perms::owner_read);
    const std::string fifo = (folder.path() / "fifo").string();
    // The FIFO is made with mode 0600, so it passes the permission test and is refused for its
    // type alone.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string rpc = "--aria2-rpc=http://h/jsonrpc";
    const std::string proxyEnv = "http://env:pw@h:2";
    const struct {
        std::vector<std::string> arguments;
        std::string proxyVariable, tokenVariable; // empty: not set
        std::string proxy, token, error;          // error: a part of it; empty when none
        // A default member initializer leaves proxySource empty in the rows that end with the
        // error text.
        std::string proxySource = {};             // what gave the proxy
    } cases[] = {
        {{"--proxy-file", proxyFile, rpc, "--aria2-secret-file", tokenFile},
         "",
         "",
         "http://me:pw@h:1",
         "tok-file",
         "",
         "--proxy-file"},
        {{rpc}, proxyEnv, "tok-env", proxyEnv, "tok-env", "", "ZARVO_DL_PROXY"},
        // An option wins over the environment.
        {{"--proxy=http://arg@h:3", rpc, "--aria2-secret", "tok-arg"},
         proxyEnv,
         "tok-env",
         "http://arg@h:3",
         "tok-arg",
         "",
         "--proxy"},
        {{"--proxy-file=" + proxyFile, rpc, "--aria2-secret-file=" + tokenFile},
         proxyEnv,
         "tok-env",
         "http://me:pw@h:1",
         "tok-file",
         "",
         "--proxy-file"},
        // The environment's token waits for a run that hands links to aria2.
        {{}, "", "tok-env", "", "", ""},
        {{"--proxy-file", shared}, "", "", "", "", "can be read by its group or others"},
        {{rpc, "--aria2-secret-file", shared}, "", "", "", "", "can be read by its group or others"},
        {{"--proxy-file", fifo}, "", "", "", "", "not a regular file"},
        {{"--proxy-file", folder.path().string()}, "", "", "", "", "not a regular file"},
        {{"--proxy-file", blank}, "", "", "", "", "is empty"},
        {{"--proxy-file", (folder.path() / "missing").string()}, "", "", "", "", "cannot read"},
        {{"--proxy", "http://h:1", "--proxy-file", proxyFile}, "", "", "", "", "not both"},
        {{rpc, "--aria2-secret-file", tokenFile, "--aria2-secret=t"}, "", "", "", "", "not both"},
        {{"--aria2-secret-file", tokenFile}, "", "", "", "", "goes with --aria2-rpc"},
        {{}, "ftp://h:1", "", "", "", "ZARVO_DL_PROXY"},
    };
    for (const auto& c : cases) {
        // proxyVariable and aria2SecretVariable are the names of the two environment variables; an
        // empty value in a row leaves one unset.
        test::ScopedEnvironment environment({{proxyVariable, c.proxyVariable}, {aria2SecretVariable, c.tokenVariable}});
        std::vector<std::string> arguments{"--headless"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back("http://a/");
        const HeadlessOptions options = parseHeadlessOptions(arguments);
        // Rows with no arguments are named after the proxy variable instead.
        const std::string name = c.arguments.empty() ? c.proxyVariable : c.arguments.front();
        if (!c.error.empty()) {
            EXPECT_EQ(options.action, Action::usageError) << name;
            EXPECT_NE(options.error.find(c.error), std::string::npos) << name << ": " << options.error;
            // Every token in these rows begins with "tok", so this one search catches any of them
            // in a reason.
            EXPECT_EQ(options.error.find("tok"), std::string::npos) << "a token is never repeated";
            continue;
        }
        ASSERT_EQ(options.action, Action::run) << name << ": " << options.error;
        EXPECT_EQ(options.proxy, c.proxy) << name;
        EXPECT_EQ(options.aria2Secret, c.token) << name;
        EXPECT_EQ(options.proxySource, c.proxySource) << name;
    }
}

// The bytes of the arguments the process list shows, after the secrets in them were hidden.
TEST(HeadlessOptions, ThePasswordAndTheTokenAreHiddenInTheArgumentsThemselves) {
    // Each row lists the arguments between "--headless" and the address, then what they read as
    // after the secrets were hidden.
    const struct {
        std::vector<std::string> arguments;
        std::string shown;
    } cases[] = {
        {{"--proxy", "http://me:s3cret@h:1"}, "--proxy http://me:******@h:1"},
        {{"--proxy=http://me:p%40ss@h:1"}, "--proxy=http://me:******@h:1"},
        {{"--proxy", "http://me@h:1", "--proxy=socks5://h:2"}, "--proxy http://me@h:1 --proxy=socks5://h:2"},
        // Every one given, not only the one that counts.
        {{"--aria2-rpc", "http://h/", "--aria2-secret", "tok", "--aria2-secret=tok2"},
         "--aria2-rpc http://h/ --aria2-secret *** --aria2-secret=****"},
        {{"--aria2-rpc", "http://u:p@h/", "--", "http://me:pw@a/"}, "--aria2-rpc http://u:p@h/ -- http://me:pw@a/"},
    };
    // The strings vector is not changed after argv takes pointers into it, so those pointers stay
    // valid while hideSecretBytes writes through them.
    for (const auto& c : cases) {
        std::vector<std::string> strings{"zarvo-dl", "--headless"};
        strings.insert(strings.end(), c.arguments.begin(), c.arguments.end());
        strings.push_back("http://a/");
        std::vector<char*> argv;
        for (std::string& text : strings)
            argv.push_back(text.data());
        // The parser gets the words after the program name, while hideSecretBytes gets the whole
        // argv, as a real main would pass it.
        const HeadlessOptions options =
            parseHeadlessOptions(std::vector<std::string>(strings.begin() + 1, strings.end()));
        hideSecretBytes(static_cast<int>(argv.size()), argv.data(), options.secretBytes);
        std::string shown;
        for (size_t i = 2; i + 1 < argv.size(); ++i)
            shown += (shown.empty() ? "" : " ") + std::string(argv[i]);
        EXPECT_EQ(shown, c.shown);
    }
}

// Sizes use powers of 1024: 3 × 1024 + 100 = 3172 bytes is 3.10 KB, shown as "3.1 KB", and 7759462
// bytes is 7.40 MB.
TEST(TerminalText, SizesAndProgress) {
    EXPECT_EQ(sizeText(812), "812 B");
    EXPECT_EQ(sizeText(3 * 1024 + 100), "3.1 KB");
    EXPECT_EQ(sizeText(7759462), "7.4 MB");
    // 3250586 of 7759462 is 41.9%, shown as 41%, so the percent is truncated; the bar fills 8 of
    // 20 marks. At 1258291 B/s, 1.2 MB/s, the 4508876 bytes left take 3.58 seconds, shown as
    // 00:00:04.
    EXPECT_EQ(progressLine(3250586, 7759462, 1258291),
              "[########............]   41%  3.1/7.4 MB  1.2 MB/s  00:00:04 left");
    // 65536 bytes is 0.0625 MB, shown as 0.1; 655360 B/s is 640.0 KB/s; 3182192 bytes left take
    // 4.86 seconds, shown as 00:00:05.
    EXPECT_EQ(progressLine(65536, 3247728, 655360),
              "[....................]    2%  0.1/3.1 MB  640.0 KB/s  00:00:05 left");
    // With a total of 0 there is no bar, percent or time left, only what has arrived, 5000 bytes
    // as 4.9 KB, and the speed.
    EXPECT_EQ(progressLine(5000, 0, 1000), "4.9 KB  1.0 KB/s");
}

// terminalSafe puts one '?' in place of each control character, whatever its length in UTF-8: ESC,
// BEL, CR, LF and DEL are one byte each, U+009B and U+0085 are two, and U+202E and U+2066 are
// three.
TEST(TerminalText, TextsFromTheSiteCarryNoControlCharacters) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"舞曲 Mix (2024)", "舞曲 Mix (2024)"},
        // A title change, a screen clear and a clipboard write, in escape sequences.
        {"a\x1b]0;owned\x07"
         "b",
         "a?]0;owned?b"},
        {"\x1b[2J\x1b]52;c;ZXZpbA==\x1b\\", "?[2J?]52;c;ZXZpbA==?\\"},
        {"line\rover\nnext\x7f", "line?over?next?"},
        // The one-character CSI of C1 (U+009B), and U+0085; U+00A0 is text.
        {"x\xc2\x9b"
         "2Jy\xc2\x85z\xc2\xa0",
         "x?2Jy?z\xc2\xa0"},
        // A right-to-left override (U+202E) and an isolate (U+2066) would show the text in another order;
        // the dash U+2014 beside them is text.
        {"a\xe2\x80\xae"
         "gpj.exe\xe2\x81\xa6"
         "b\xe2\x80\x94"
         "c",
         "a?gpj.exe?b\xe2\x80\x94"
         "c"},
    };
    // The original text labels a failure; the printed label carries the escape bytes themselves.
    for (const Case& c : cases)
        EXPECT_EQ(terminalSafe(c.text), c.expected) << c.text;
}

} // namespace
} // namespace zd
