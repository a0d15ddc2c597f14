/*
 * Turns the headless command line into a HeadlessOptions, or into a usageError carrying the first
 * problem found. The loop sorts each argument: words not starting with '-', a lone "-", and
 * everything after "--" are addresses. Options take their value either attached after '=' or from
 * the next argument, and the value helper records where that value sits so secrets can later be
 * hidden in argv. Help and version return at once. After the loop, the proxy and aria2 secrets are
 * resolved from argument, file or environment. The option combinations are then checked in a fixed
 * order: subscription commands first, then --analyze-folder, then an ordinary run or watch.
 */
#include "cli/HeadlessOptions.h"

#include "aria2/Aria2Entry.h"
#include "core/RunSettings.h"
#include "core/WatchRounds.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"
#include "text/ProxyAddress.h"
#include "text/Text.h"

#include <charconv>
#include <cstdlib>

namespace zd {
namespace {

// Whole seconds or rows: digits only, at most a day's worth of seconds.
std::optional<int32_t> count(const std::string& text) {
    // At most 9 characters keeps every accepted number below 10^9, inside int32_t.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes a leading '-' but not '+': "-3" parses and is rejected by value < 0, "+3"
    // fails outright, and "12x" fails because end stops before the 'x'.
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// An http: or https: address with a host, as the JSON-RPC address of aria2 must be.
bool isWebAddressText(const std::string& text) {
    // The UTF-8 text is converted to CP936 before the check, as the other text checks in this file
    // do.
    return isWebAddress(utf8ToCp936(text));
}

// "--interval takes 1 to 86400 seconds"
std::string secondsLimits(const char* name) {
    return std::string(name) + " takes " + std::to_string(RunSettings::fewestSeconds) + " to " +
           std::to_string(RunSettings::mostSeconds) + " seconds";
}

// An argument the loop below takes for an option rather than an address.
bool looksLikeOption(const std::string& argument) {
    // A lone "-" is too short to count, so the loop takes it as an address.
    return argument.size() >= 2 && argument[0] == '-';
}

// "--tempo-range takes LOW-HIGH beats per minute …, not '…'": what a range must be.
std::string tempoRangeMistake(const char* name, const std::string& given) {
    // A default-constructed TempoRange supplies the default shown in the message.
    const TempoRange defaults;
    return std::string(name) + " takes LOW-HIGH beats per minute (default " + tempoRangeText(defaults) +
           "), HIGH at least twice LOW, both within " + tempoRangeText({TempoRange::floor, TempoRange::ceiling}) +
           ": not '" + given + "'";
}

// Every other field keeps its default; callers return this at once, so nothing parsed before the
// error reaches the caller.
HeadlessOptions failure(std::string error) {
    HeadlessOptions options;
    options.action = HeadlessOptions::Action::usageError;
    options.error = std::move(error);
    return options;
}

// A secret as the options name it: given as an argument, in a file, or else
// by an environment variable; source names where it came from in messages.
struct SecretSource {
    std::optional<std::string> argument;
    std::optional<std::string> file;
    std::string value;
    std::string source;
};

// Reads what source names into value: the argument or the file, else a
// non-empty environment variable. An error, in words, for both an argument
// and a file, or for a file that cannot be used.
std::optional<std::string> takeSecret(SecretSource& secret, const char* option, const char* fileOption,
                                      const char* variable) {
    // Giving both is refused before the file is read.
    if (secret.argument && secret.file)
        return std::string("give either ") + option + " or " + fileOption + ", not both";
    if (secret.file) {
        SecretFile file = readSecretFile(*secret.file);
        // A non-empty error means the file could not be used; its words follow the option's name.
        if (!file.error.empty())
            return std::string(fileOption) + ": " + file.error;
        secret.value = std::move(file.value);
        secret.source = fileOption;
    } else if (secret.argument) {
        secret.value = *secret.argument;
        secret.source = option;
    } else if (const char* given = std::getenv(variable); given && *given) {
        secret.value = given;
        secret.source = variable;
    }
    // No secret anywhere is not an error: value and source stay empty.
    return std::nullopt;
}

} // namespace

HeadlessOptions parseHeadlessOptions(const std::vector<std::string>& arguments) {
    HeadlessOptions options;
    // Only argument and file are set inside the loop; they are resolved after it, once it is known
    // whether both were given.
    SecretSource proxy, aria2Secret;
    // --subscribe, --unsubscribe or --subscriptions, the first one given.
    std::optional<std::string> subscriptionOption;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A copy, because the attached value is cut off it below.
        std::string argument = arguments[i];
        if (optionsEnded || !looksLikeOption(argument)) {
            options.addresses.push_back(argument);
            continue;
        }
        // "--name=value" is the same as "--name value".
        std::optional<std::string> attached;
        // Only long options are split, at the first '=': "--config=a=b" gives "--config" with
        // "a=b". A short "-o=x" is not split and ends up as an unknown option.
        if (const size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = argument.substr(equals + 1);
            argument.resize(equals);
        }
        // Where the value stands in the arguments, for a secret to be hidden there.
        SecretBytes valueBytes;
        // An attached value counts as given even when empty ("--output="), so the callers check
        // for emptiness themselves. Otherwise the next argument is consumed whatever it looks
        // like, so "-o --json" takes "--json" as the folder. For "--aria2-secret=abc" the name is
        // cut to 14 characters, so the value begins at byte 15 and is 3 bytes long; a separate
        // value begins at byte 0 of its own argument.
        const auto value = [&](std::string* out) {
            if (attached) {
                *out = *attached;
                valueBytes = {i, argument.size() + 1, attached->size()};
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            *out = arguments[++i];
            valueBytes = {i, 0, out->size()};
            return true;
        };
        // A failure comes back wrapped, for the caller to return; an empty optional means the
        // seconds were read.
        const auto seconds = [&](const char* name, std::optional<int32_t>* out) -> std::optional<HeadlessOptions> {
            std::string text;
            if (!value(&text))
                return failure(std::string(name) + " needs a number of seconds");
            *out = count(text);
            if (!*out)
                return failure(std::string(name) + " takes whole seconds (0 or more), not '" + text + "'");
            return std::nullopt;
        };
        // A secret's file, read once every option is known.
        const auto secretFile = [&](std::optional<std::string>* out) -> std::optional<HeadlessOptions> {
            std::string file;
            if (!value(&file) || file.empty())
                return failure(argument + " needs a file");
            *out = file;
            return std::nullopt;
        };
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--headless") {
        } else if (argument == "-h" || argument == "--help") {
            // Returns before later arguments are looked at, so an error after --help goes
            // unreported.
            options.action = HeadlessOptions::Action::printHelp;
            return options;
        } else if (argument == "-V" || argument == "--version") {
            options.action = HeadlessOptions::Action::printVersion;
            return options;
        } else if (argument == "-o" || argument == "--output") {
            if (!value(&options.outputFolder) || options.outputFolder.empty())
                return failure("--output needs a folder");
        } else if (argument == "-n" || argument == "--limit") {
            std::string text;
            // A missing value, a bad number and 0 all give the same message.
            options.limit = value(&text) ? count(text) : std::nullopt;
            if (!options.limit || *options.limit < 1)
                return failure("--limit takes a number of rows (1 or more)");
        } else if (argument == "--interval") {
            std::optional<int32_t> interval;
            if (auto error = seconds("--interval", &interval))
                return *error;
            if (!RunSettings::usableSeconds(*interval))
                return failure(secondsLimits("--interval"));
            options.intervalSeconds = *interval;
        } else if (argument == "--watchdog") {
            // The value is stored before the range check, but an out-of-range one still fails the
            // whole parse.
            if (auto error = seconds("--watchdog", &options.watchdogSeconds))
                return *error;
            if (!RunSettings::usableSeconds(*options.watchdogSeconds))
                return failure(secondsLimits("--watchdog"));
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "-q" || argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--no-skip") {
            options.skipExisting = false;
        } else if (argument == "--fast") {
            options.fast = true;
        } else if (argument == "--parallel") {
            std::string text;
            const std::optional<int32_t> n = value(&text) ? count(text) : std::nullopt;
            if (!n || !RunSettings::usableParallel(*n))
                return failure("--parallel takes " + std::to_string(RunSettings::fewestParallel) + " to " +
                               std::to_string(RunSettings::mostParallel) + " downloads at once");
            options.parallel = *n;
            // Setting a number of parallel downloads also turns on fast.
            options.fast = true;
        } else if (argument == "--download-archive") {
            if (!value(&options.downloadArchive) || options.downloadArchive.empty())
                return failure("--download-archive needs a file");
        } else if (argument == "--proxy") {
            std::string text;
            if (!value(&text))
                return failure("--proxy needs an address");
            // Only the password is hidden: the rest tells which proxy a run uses.
            if (const std::optional<PasswordPlace> password = proxyPasswordPlace(text); password && password->length)
                options.secretBytes.push_back(
                    {valueBytes.argument, valueBytes.begin + password->begin, password->length});
            proxy.argument = text;
        } else if (argument == "--proxy-file") {
            if (auto error = secretFile(&proxy.file))
                return *error;
        } else if (argument == "--limit-rate") {
            std::string text;
            // An empty value is refused without being passed to parseRateLimit.
            const std::optional<int64_t> rate = value(&text) && !text.empty() ? parseRateLimit(text) : std::nullopt;
            if (!rate)
                return failure("--limit-rate takes bytes per second, with K, M or G after the number for 1024s");
            options.rateLimit = *rate;
        } else if (argument == "--playlist") {
            if (!value(&options.playlist) || options.playlist.empty())
                return failure("--playlist needs a file");
        } else if (argument == "--watch") {
            options.watch = true;
            // Alone, it leaves the period to the settings file.
            if (!attached && (i + 1 >= arguments.size() || looksLikeOption(arguments[i + 1])))
                continue;
            std::string text;
            options.watchMinutes = value(&text) ? count(text) : std::nullopt;
            if (!options.watchMinutes || !WatchRounds::usableMinutes(*options.watchMinutes))
                return failure("--watch takes " + std::to_string(WatchRounds::fewestMinutes) + " to " +
                               std::to_string(WatchRounds::mostMinutes) + " minutes");
        } else if (argument == "--config") {
            std::string file;
            if (!value(&file) || file.empty())
                return failure("--config needs a file");
            options.configFile = file;
        } else if (argument == "--subscribe" || argument == "--unsubscribe" || argument == "--subscriptions") {
            // A second of the three options fails, even when it is the same one repeated.
            if (subscriptionOption)
                return failure(*subscriptionOption + " and " + argument + " go one at a time");
            subscriptionOption = argument;
            // Unlike the other two, --subscriptions takes no value.
            if (argument == "--subscriptions") {
                options.action = HeadlessOptions::Action::listSubscriptions;
            } else {
                if (!value(&options.subscriptionAddress) || options.subscriptionAddress.empty())
                    return failure(argument + " needs a category page address");
                options.action = argument == "--subscribe" ? HeadlessOptions::Action::subscribe
                                                           : HeadlessOptions::Action::unsubscribe;
            }
        } else if (argument == "--all-pages") {
            options.allPages = true;
        } else if (argument == "--tags") {
            options.tags = true;
        } else if (argument == "--analyze") {
            options.analyze = true;
        } else if (argument == "--analyze-folder") {
            if (!value(&options.analyzeFolder) || options.analyzeFolder.empty())
                return failure("--analyze-folder needs a folder");
        } else if (argument == "--skip-duplicates") {
            options.skipDuplicates = true;
        } else if (argument == "--tempo-range") {
            std::string text;
            if (!value(&text))
                return failure("--tempo-range needs a range of beats per minute, LOW-HIGH (70-180)");
            options.tempoRange = parseTempoRange(text);
            if (!options.tempoRange || !options.tempoRange->valid())
                return failure(tempoRangeMistake("--tempo-range", text));
        } else if (argument == "--key-notation") {
            std::string text;
            if (!value(&text))
                return failure("--key-notation needs standard, camelot or openkey");
            options.keyNotation = keyNotationNamed(text);
            if (!options.keyNotation)
                return failure("--key-notation takes standard, camelot or openkey, not '" + text + "'");
        } else if (argument == "--list") {
            options.listOnly = true;
        } else if (argument == "--export-links") {
            std::string file;
            if (!value(&file) || file.empty())
                return failure("--export-links needs a file, or - for the standard output");
            options.exportLinks = file;
        } else if (argument == "--aria2-rpc") {
            // When the value is missing, options.aria2Rpc stays empty and the parse fails here, so
            // the checks below never see a half-set address.
            if (!value(&options.aria2Rpc) || !isWebAddressText(options.aria2Rpc))
                return failure("--aria2-rpc takes an http or https address (http://127.0.0.1:6800/jsonrpc)");
        } else if (argument == "--aria2-secret") {
            // The token itself is never repeated in a message.
            std::string token;
            if (!value(&token) || token.empty())
                return failure("--aria2-secret needs a token");
            // The whole token is hidden, unlike the proxy, where only the password is hidden.
            options.secretBytes.push_back(valueBytes);
            aria2Secret.argument = token;
        } else if (argument == "--aria2-secret-file") {
            if (auto error = secretFile(&aria2Secret.file))
                return *error;
        } else {
            return failure("unknown option '" + argument + "'");
        }
    }
    // The proxy's environment variable is consulted only when neither --proxy nor --proxy-file was
    // given.
    if (const std::optional<std::string> error = takeSecret(proxy, "--proxy", "--proxy-file", proxyVariable))
        return failure(*error);
    options.proxy = proxy.value;
    options.proxySource = proxy.source;
    RunSettings proxySettings;
    proxySettings.proxy = utf8ToCp936(options.proxy);
    // A RunSettings is used only to run its proxy check on the CP936 text. An explicitly empty
    // --proxy is an error, while an empty environment variable was already treated as unset.
    if (const std::optional<SettingsProblem> problem = proxySettings.proxyProblem();
        problem || (proxy.argument && options.proxy.empty()))
        return failure(proxy.source + ": " + (problem ? cp936ToUtf8(problem->words) : std::string("an empty address")));
    // A subscription's change or list runs nothing: what would shape a run has no place beside it.
    if (subscriptionOption && !options.analyzeFolder.empty())
        return failure(*subscriptionOption + " and --analyze-folder go one at a time");
    // Subscription commands return before the address check below, so they need no category page
    // address.
    if (subscriptionOption) {
        if (!options.addresses.empty())
            return failure(*subscriptionOption + " takes no further address");
        if (options.listOnly || options.exportLinks || !options.aria2Rpc.empty() || options.watch)
            return failure(*subscriptionOption +
                           " changes or prints the subscriptions: it goes with neither --list, --export-links, "
                           "--aria2-rpc nor --watch");
        return options;
    }
    // The folder's own tracks are the whole of it: nothing is read from the site or downloaded.
    if (!options.analyzeFolder.empty()) {
        if (!options.addresses.empty())
            return failure("--analyze-folder analyses the tracks the folder holds: it takes no address");
        if (options.watch || options.listOnly || options.exportLinks || !options.aria2Rpc.empty() ||
            !options.playlist.empty())
            return failure("--analyze-folder downloads nothing: it goes with neither --watch, --list, --export-links, "
                           "--aria2-rpc nor --playlist");
        if (!options.outputFolder.empty())
            return failure("--analyze-folder names the folder itself: it takes no -o");
        options.action = HeadlessOptions::Action::analyzeFolder;
        return options;
    }
    // A watch with no address watches every subscription.
    if (options.addresses.empty() && !options.watch)
        return failure("no category page address given");
    if (!options.aria2Rpc.empty() && (options.exportLinks || options.listOnly))
        return failure("--aria2-rpc hands the links to aria2: it goes with neither --export-links nor --list");
    // Each of these would leave the other unheard: --list resolves no link to export, and the
    // links on the standard output would break the stream of JSON events.
    if (options.listOnly && options.exportLinks)
        return failure("--list prints the tracks without reading their links: it does not go with --export-links");
    // "-" is the standard output, which --json already uses for its events.
    if (options.json && options.exportLinks && *options.exportLinks == "-")
        return failure("--json writes its events on the standard output: --export-links then needs a file, not -");
    if (!options.playlist.empty() && (!options.aria2Rpc.empty() || options.exportLinks || options.listOnly))
        return failure("--playlist lists the tracks downloaded here: it goes with neither --aria2-rpc, "
                       "--export-links nor --list");
    if (options.watch && (options.listOnly || options.exportLinks || !options.aria2Rpc.empty()))
        return failure("--watch downloads what is new: it goes with neither --list, --export-links nor --aria2-rpc");
    if (options.analyze && (!options.aria2Rpc.empty() || options.exportLinks || options.listOnly))
        return failure("--analyze listens to the files this program downloads: it goes with neither --aria2-rpc, "
                       "--export-links nor --list");
    if (options.tags && (!options.aria2Rpc.empty() || options.exportLinks))
        return failure("--tags tags the files this program downloads: it goes with neither --aria2-rpc nor "
                       "--export-links");
    // A token in the environment is for whichever run hands links to aria2.
    if ((aria2Secret.argument || aria2Secret.file) && options.aria2Rpc.empty())
        return failure(std::string(aria2Secret.file ? "--aria2-secret-file" : "--aria2-secret") +
                       " goes with --aria2-rpc");
    if (!options.aria2Rpc.empty()) {
        if (const std::optional<std::string> error =
                takeSecret(aria2Secret, "--aria2-secret", "--aria2-secret-file", aria2SecretVariable))
            return failure(*error);
        options.aria2Secret = aria2Secret.value;
    }
    // Both ways hand the links to aria2, which then fetches the media through the proxy that was
    // resolved above.
    if ((!options.aria2Rpc.empty() || options.exportLinks) && !aria2TakesProxy(utf8ToCp936(options.proxy)))
        return failure("aria2 has no SOCKS support: with --aria2-rpc or --export-links, " + proxy.source +
                       " takes an http:// proxy (aria2 would fetch the media without it)");
    return options;
}

} // namespace zd
