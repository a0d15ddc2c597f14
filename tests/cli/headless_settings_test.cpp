// Where each setting of a command-line run comes from: an option given, else
// the environment (the proxy's), else the settings file, else the default.

#include "cli/HeadlessSettings.h"

#include "support/ScopedEnvironment.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// settingsFor appends one category address so that each argument list ends in an address to run.
// The EXPECT checks that the arguments parsed as a run and prints the parser's error if they did
// not. settingsOf then combines the options, the fixed save folder "/music/" and the given file
// settings.
RunSettings settingsFor(const std::vector<std::string>& arguments, const FileSettings& file) {
    std::vector<std::string> all = arguments;
    all.push_back("http://a.example/sort/c1/1.html");
    const HeadlessOptions options = parseHeadlessOptions(all);
    EXPECT_EQ(options.action, HeadlessOptions::Action::run) << options.error;
    return settingsOf(options, "/music/", file);
}

// Every file field is set away from its default. That lets the three results tell which source
// supplied each value: no options with an empty file, the file alone, and options over the same
// file.
TEST(HeadlessSettingsTest, AnOptionWinsOverTheFileWhichWinsOverTheDefault) {
    FileSettings file;
    file.intervalSeconds = 30;
    file.parallel = 3;
    file.rateLimit = 2048;
    file.tags = true;
    file.skipExisting = false;
    file.recordFile = "/data/file-record.txt";
    file.record = true;
    file.watchdog = true;
    file.watchdogSeconds = 45;

    // Passing {} for FileSettings gives its default-constructed values, so these checks read
    // RunSettings' own defaults: parallel 1, rate limit 0, tags off, skipExisting on, no record
    // and watchdog off.
    const RunSettings defaults = settingsFor({}, {});
    EXPECT_EQ(defaults.intervalSeconds.seconds(), RunSettings::defaultIntervalSeconds);
    EXPECT_EQ(defaults.parallel, 1);
    EXPECT_EQ(defaults.rateLimit, 0);
    EXPECT_FALSE(defaults.writeTags);
    EXPECT_TRUE(defaults.skipExisting);
    EXPECT_TRUE(defaults.downloadRecord.empty());
    EXPECT_FALSE(defaults.watchdog);

    // Some names differ between the file and the run: tags becomes writeTags, and recordFile with
    // record set becomes downloadRecord. saveFolder comes from settingsOf's argument, not from the
    // file.
    const RunSettings fromFile = settingsFor({}, file);
    EXPECT_EQ(fromFile.intervalSeconds.seconds(), 30);
    EXPECT_EQ(fromFile.parallel, 3);
    EXPECT_EQ(fromFile.rateLimit, 2048);
    EXPECT_TRUE(fromFile.writeTags);
    EXPECT_FALSE(fromFile.skipExisting);
    EXPECT_EQ(fromFile.downloadRecord, "/data/file-record.txt");
    EXPECT_TRUE(fromFile.watchdog);
    EXPECT_EQ(fromFile.watchdogSeconds.seconds(), 45);
    EXPECT_EQ(fromFile.saveFolder, "/music/");

    // Only some settings are given as options here. The file still sets tags and skipExisting, but
    // this result does not check them.
    const RunSettings fromOptions = settingsFor({"--interval", "7", "--parallel", "2", "--limit-rate", "1K",
                                                 "--download-archive", "/data/option-record.txt", "--watchdog", "9"},
                                                file);
    EXPECT_EQ(fromOptions.intervalSeconds.seconds(), 7);
    EXPECT_EQ(fromOptions.parallel, 2);
    // "1K" reads as 1024, so K multiplies by 1024, not 1000.
    EXPECT_EQ(fromOptions.rateLimit, 1024);
    EXPECT_EQ(fromOptions.downloadRecord, "/data/option-record.txt");
    EXPECT_EQ(fromOptions.watchdogSeconds.seconds(), 9);
}

// The analysis's settings: --analyze and --skip-duplicates only turn on what
// the file leaves off; --tempo-range and --key-notation replace what it gives.
TEST(HeadlessSettingsTest, TheAnalysisTakesAnOptionOverTheFileOverTheDefault) {
    FileSettings file;
    file.analyze = true;
    file.skipDuplicates = true;
    file.tempoRange = TempoRange{60, 150};
    file.keyNotation = KeyNotation::camelot;

    // The tempo range is compared with a default-constructed TempoRange rather than fixed numbers,
    // so the check holds whatever TempoRange's defaults are.
    const RunSettings defaults = settingsFor({}, {});
    EXPECT_FALSE(defaults.analyze);
    EXPECT_FALSE(defaults.skipDuplicates);
    EXPECT_EQ(defaults.tempoRange.lowest, TempoRange{}.lowest);
    EXPECT_EQ(defaults.tempoRange.highest, TempoRange{}.highest);
    EXPECT_EQ(defaults.keyNotation, KeyNotation::standard);

    const RunSettings fromFile = settingsFor({}, file);
    EXPECT_TRUE(fromFile.analyze);
    EXPECT_TRUE(fromFile.skipDuplicates);
    EXPECT_EQ(fromFile.tempoRange.lowest, 60);
    EXPECT_EQ(fromFile.tempoRange.highest, 150);
    EXPECT_EQ(fromFile.keyNotation, KeyNotation::camelot);

    // With an empty file, the two flags alone turn both settings on.
    const RunSettings switchedOn = settingsFor({"--analyze", "--skip-duplicates"}, {});
    EXPECT_TRUE(switchedOn.analyze);
    EXPECT_TRUE(switchedOn.skipDuplicates);

    // These two read their values with parseTempoRange and keyNotationNamed.
    const RunSettings fromOptions = settingsFor({"--tempo-range", "80-170", "--key-notation", "openkey"}, file);
    EXPECT_EQ(fromOptions.tempoRange.lowest, 80);
    EXPECT_EQ(fromOptions.tempoRange.highest, 170);
    EXPECT_EQ(fromOptions.keyNotation, KeyNotation::openKey);
    // No --analyze was given, so analyze still comes from the file: an option left out does not
    // reset the file's value.
    EXPECT_TRUE(fromOptions.analyze) << "the file's";
}

// A nullptr in option, environment or file means that source is absent. expected is UTF-8 and is
// compared after utf8ToCp936, because the resulting proxy is held in that encoding.
struct ProxyCase {
    const char* option;      // --proxy, or nothing
    const char* environment; // ZARVO_DL_PROXY, or nothing
    const char* file;        // the file's proxy, or nothing
    const char* expected;
};

TEST(HeadlessSettingsTest, TheProxyComesFromTheOptionThenTheEnvironmentThenTheFile) {
    // The rows go from no source at all, giving an empty proxy, to all three sources. Each row
    // adds a higher source and expects that source to win.
    const ProxyCase cases[] = {
        {nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, "http://file.example:3128", "http://file.example:3128"},
        {nullptr, "http://env.example:3128", "http://file.example:3128", "http://env.example:3128"},
        {"http://option.example:3128", "http://env.example:3128", "http://file.example:3128",
         "http://option.example:3128"},
        {"http://option.example:3128", nullptr, nullptr, "http://option.example:3128"},
    };
    for (const ProxyCase& c : cases) {
        // ScopedEnvironment sets ZARVO_DL_PROXY only for this iteration. An absent environment
        // value is passed as an empty string, and the first two rows expect that to fall through
        // to the file or to nothing.
        const test::ScopedEnvironment environment(
            std::vector<std::pair<std::string, std::string>>{{"ZARVO_DL_PROXY", c.environment ? c.environment : ""}});
        std::vector<std::string> arguments;
        if (c.option)
            arguments = {"--proxy", c.option};
        arguments.push_back("http://a.example/sort/c1/1.html");
        HeadlessOptions options = parseHeadlessOptions(arguments);
        FileSettings file;
        if (c.file)
            file.proxy = utf8ToCp936(c.file);
        // takeFileProxy returns false here for each HTTP or absent file proxy in a run. The case
        // after the loop shows it returns true for a SOCKS proxy with --export-links.
        EXPECT_FALSE(takeFileProxy(options, file, "/cfg/zarvo-dl.conf"));
        // The failure message names the option and environment values, so a failing row can be
        // told apart.
        EXPECT_EQ(settingsOf(options, "/music/", file).proxy, utf8ToCp936(c.expected))
            << (c.option ? c.option : "-") << " " << (c.environment ? c.environment : "-");
    }
    // aria2 takes no SOCKS proxy, from the file either.
    HeadlessOptions options = parseHeadlessOptions({"--export-links", "links.txt", "http://a.example/sort/c1/1.html"});
    FileSettings file;
    file.proxy = utf8ToCp936("socks5://proxy.example:1080");
    EXPECT_TRUE(takeFileProxy(options, file, "/cfg/zarvo-dl.conf"));
}

} // namespace
} // namespace zd
