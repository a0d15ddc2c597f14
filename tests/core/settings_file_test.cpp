// The settings file as a person and the programs write it: every line it
// cannot take named by its number while the others still count, a round
// trip of every key, edits from two writers at once of which none is lost, a
// file with a faulty line never overwritten, and a password others could read
// not used.

#include "core/SettingsFile.h"

#include "support/TempFolder.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace zd {
namespace {

void write(const std::filesystem::path& file, const std::string& text, mode_t mode = 0600) {
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), mode);
}

struct FaultCase {
    const char* text;
    int line;
    const char* words;
};

TEST(SettingsFileTest, EveryLineItCannotTakeIsNamedByItsNumber) {
    const FaultCase cases[] = {
        {"nonsense", 1, "not a setting"},
        {"# a comment\n\ninterval = 0", 3, "interval takes 1 to 86400 seconds"},
        {"tags = maybe", 1, "tags takes yes or no"},
        {"colour = red", 1, "unknown key 'colour'"},
        {"[feeds]", 1, "unknown section [feeds]"},
        {"interval = 5\ninterval = 6", 2, "interval is given twice (first on line 1)"},
        {"save-folder = Music/DJ", 1, "save-folder takes a path from / or ~/"},
        {"proxy = ftp://host:21", 1, "proxy:"},
        {"limit-rate = fast", 1, "limit-rate takes bytes per second"},
        {"parallel = 9", 1, "parallel takes 1 to 4 downloads"},
        {"watch-minutes = 0", 1, "watch-minutes takes 1 to 10080 minutes"},
        {"[subscription]\nfolder = /tmp/x/", 1, "a [subscription] needs an address = line"},
        {"[subscription]\naddress = http://[1-", 2, "address: no category page address"},
        {"[subscription]\naddress = ftp://a.example/sort/c1/1.html", 2, "only http and https pages"},
        {"[subscription]\naddress = http://me:pw@a.example/sort/c1/1.html", 2, "no user name or password"},
        {"[subscription]\naddress = http://a.example/sort/\xF0\x9F\x92\x83.html", 2, "code page cannot spell"},
        {"[subscription]\naddress = http://a.example/c/1.html\n[subscription]\naddress = HTTP://A.example:80/c/1.html",
         4, "subscribed already, in the [subscription] of line 1"},
        {"[subscription]\naddress = http://a.example/sort/c1/1.html\nperiod = 5", 3, "unknown key 'period' in a"},
        {"analyze = often", 1, "analyze takes yes or no"},
        {"skip-duplicates = 2", 1, "skip-duplicates takes yes or no"},
        {"tempo-range = 100-150", 1, "tempo-range takes LOW-HIGH beats per minute (70-180), HIGH at least twice LOW"},
        {"tempo-range = 70", 1, "tempo-range takes LOW-HIGH"},
        {"key-notation = sharps", 1, "key-notation takes standard, camelot or openkey, not 'sharps'"},
    };
    for (const FaultCase& c : cases) {
        const SettingsFileRead read = parseSettingsText(c.text);
        ASSERT_EQ(read.faults.size(), 1u) << c.text;
        EXPECT_EQ(read.faults[0].line, c.line) << c.text;
        EXPECT_NE(read.faults[0].words.find(c.words), std::string::npos) << c.text << ": " << read.faults[0].words;
        EXPECT_EQ(read.firstProblem("/f.conf"), "/f.conf:" + std::to_string(c.line) + ": " + read.faults[0].words);
    }
    // An editor's byte-order mark is no part of the first key.
    EXPECT_TRUE(parseSettingsText("\xEF\xBB\xBFinterval = 5\n").clean());
    // The lines around a faulty one still count.
    const SettingsFileRead read = parseSettingsText("interval = 5\r\nbogus line\nparallel = 3\n");
    EXPECT_EQ(read.settings.intervalSeconds, 5);
    EXPECT_EQ(read.settings.parallel, 3);
    EXPECT_FALSE(read.clean());
}

TEST(SettingsFileTest, EveryKeyComesBackAsItWasWritten) {
    FileSettings settings;
    settings.saveFolder = "/音乐/DJ/";
    settings.proxy = utf8ToCp936("http://me:p%40ss@proxy.example:3128");
    settings.rateLimit = 512 * 1024;
    settings.record = true;
    settings.recordFile = "/data/record.txt";
    settings.skipExisting = false;
    settings.tags = true;
    settings.playlist = false;
    settings.intervalSeconds = 30;
    settings.watchdog = true;
    settings.watchdogSeconds = 90;
    settings.fastMode = true;
    settings.parallel = 3;
    settings.watchMinutes = 45;
    settings.autoCheck = true;
    settings.analyze = true;
    settings.tempoRange = TempoRange{62.5, 140};
    settings.keyNotation = KeyNotation::openKey;
    settings.skipDuplicates = true;
    settings.subscriptions = {{utf8ToCp936("http://a.example/sort/c1/[1-3].html"), "/音乐/慢摇/", true, false},
                              {utf8ToCp936("http://a.example/sort/c2/1.html"), "/music/c2/", false, true}};
    const SettingsFileRead read = parseSettingsText(settingsFileText(settings));
    ASSERT_TRUE(read.clean()) << read.firstProblem("text");
    const FileSettings& back = read.settings;
    EXPECT_EQ(back.saveFolder, settings.saveFolder);
    EXPECT_EQ(back.proxy, settings.proxy);
    EXPECT_EQ(back.rateLimit, settings.rateLimit);
    EXPECT_EQ(back.record, settings.record);
    EXPECT_EQ(back.recordFile, settings.recordFile);
    EXPECT_EQ(back.skipExisting, settings.skipExisting);
    EXPECT_EQ(back.tags, settings.tags);
    EXPECT_EQ(back.playlist, settings.playlist);
    EXPECT_EQ(back.intervalSeconds, settings.intervalSeconds);
    EXPECT_EQ(back.watchdog, settings.watchdog);
    EXPECT_EQ(back.watchdogSeconds, settings.watchdogSeconds);
    EXPECT_EQ(back.fastMode, settings.fastMode);
    EXPECT_EQ(back.parallel, settings.parallel);
    EXPECT_EQ(back.watchMinutes, settings.watchMinutes);
    EXPECT_EQ(back.autoCheck, settings.autoCheck);
    EXPECT_EQ(back.analyze, settings.analyze);
    ASSERT_TRUE(back.tempoRange);
    EXPECT_EQ(back.tempoRange->lowest, 62.5);
    EXPECT_EQ(back.tempoRange->highest, 140);
    EXPECT_EQ(back.keyNotation, settings.keyNotation);
    EXPECT_EQ(back.skipDuplicates, settings.skipDuplicates);
    ASSERT_EQ(back.subscriptions.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.subscriptions[i].address, settings.subscriptions[i].address);
        EXPECT_EQ(back.subscriptions[i].folder, settings.subscriptions[i].folder);
        EXPECT_EQ(back.subscriptions[i].tags, settings.subscriptions[i].tags);
        EXPECT_EQ(back.subscriptions[i].playlist, settings.subscriptions[i].playlist);
    }
}

// The window writes its 分析节拍调性 as it does 写入标签; the analysis's
// settings it has no control for stay as the file says, or are filled in.
TEST(SettingsFileTest, TheWindowTakesBackItsOwnSettingsAndLeavesTheFilesAnalysisAsWritten) {
    RunSettings window;
    window.analyze = true;
    window.tempoRange = TempoRange{80, 170};
    window.keyNotation = KeyNotation::openKey;
    window.skipDuplicates = true;

    FileSettings written;
    written.analyze = false;
    written.tempoRange = TempoRange{60, 150};
    written.keyNotation = KeyNotation::camelot;
    written.skipDuplicates = false;
    takeWindowSettings(window, false, written);
    EXPECT_EQ(written.analyze, true);
    EXPECT_EQ(written.tempoRange->lowest, 60);
    EXPECT_EQ(written.keyNotation, KeyNotation::camelot);
    EXPECT_EQ(written.skipDuplicates, false);

    FileSettings none;
    takeWindowSettings(window, false, none);
    EXPECT_EQ(none.analyze, true);
    ASSERT_TRUE(none.tempoRange);
    EXPECT_EQ(none.tempoRange->highest, 170);
    EXPECT_EQ(none.keyNotation, KeyNotation::openKey);
    EXPECT_EQ(none.skipDuplicates, true);

    // And the file's are the run's.
    RunSettings run;
    applyFileSettings(written, run, QString());
    EXPECT_TRUE(run.analyze);
    EXPECT_EQ(run.tempoRange.highest, 150);
    EXPECT_EQ(run.keyNotation, KeyNotation::camelot);
    EXPECT_FALSE(run.skipDuplicates);
}

TEST(SettingsFileTest, TwoWritersAtOnceLoseNothingAndAFaultyFileIsLeftAsWritten) {
    test::TempFolder folder;
    const std::filesystem::path file = folder.path() / "config" / "zarvo-dl.conf";
    constexpr int each = 15;
    const auto writer = [&](const char* category) {
        for (int i = 0; i < each; ++i) {
            const Text address =
                utf8ToCp936(std::string("http://a.example/sort/") + category + "/" + std::to_string(i) + ".html");
            const std::optional<std::string> problem = editSettingsFile(file, [&](FileSettings& settings) {
                settings.subscriptions.push_back({address, "/music/" + std::string(category) + "/", false, false});
                return true;
            });
            EXPECT_FALSE(problem) << *problem;
        }
    };
    std::thread first(writer, "c1");
    std::thread second(writer, "c2");
    first.join();
    second.join();
    const SettingsFileRead read = readSettingsFile(file);
    ASSERT_TRUE(read.clean()) << read.firstProblem(file);
    EXPECT_EQ(read.settings.subscriptions.size(), 2u * each);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A person's mistake: the file stays byte for byte as they left it, and the edit says where.
    const std::string handWritten = "interval = 20\n# mine\nintervall = 30\n";
    write(file, handWritten);
    const std::optional<std::string> refused = editSettingsFile(file, [](FileSettings& settings) {
        settings.tags = true;
        return true;
    });
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find(":3: unknown key 'intervall'"), std::string::npos) << *refused;
    EXPECT_EQ(test::readWholeFile(file), handWritten);

    // A value that would break a line is never written.
    std::filesystem::remove(file);
    const std::optional<std::string> broken = editSettingsFile(file, [](FileSettings& settings) {
        settings.subscriptions.push_back(
            {utf8ToCp936("http://a.example/c/1.html"), "/music/a\n[subscription]/", false, false});
        return true;
    });
    ASSERT_TRUE(broken);
    EXPECT_FALSE(std::filesystem::exists(file)) << *broken;

    // A file kept elsewhere behind a link is changed there, and the link stays a link.
    const std::filesystem::path kept = folder.path() / "dotfiles" / "zarvo-dl.conf";
    std::filesystem::create_directories(kept.parent_path());
    write(kept, "interval = 20\n");
    std::filesystem::remove(file);
    std::filesystem::create_symlink(kept, file);
    EXPECT_FALSE(editSettingsFile(file, [](FileSettings& settings) {
        settings.tags = true;
        return true;
    }));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readSettingsFile(kept).settings.tags, true);
    EXPECT_EQ(readSettingsFile(kept).settings.intervalSeconds, 20);
    // Also to a file not made yet: it is made there.
    std::filesystem::remove(kept);
    EXPECT_FALSE(editSettingsFile(file, [](FileSettings& settings) {
        settings.parallel = 2;
        return true;
    }));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readSettingsFile(kept).settings.parallel, 2);
}

TEST(SettingsFileTest, AProxyPasswordOthersCanReadIsNotUsed) {
    test::TempFolder folder;
    const std::filesystem::path file = folder.path() / "zarvo-dl.conf";
    const std::string text = "interval = 20\nproxy = http://me:secret@proxy.example:3128\n";
    write(file, text, 0644);
    SettingsFileRead read = readSettingsFile(file);
    ASSERT_EQ(read.faults.size(), 1u);
    EXPECT_EQ(read.faults[0].line, 2);
    EXPECT_NE(read.faults[0].words.find("chmod 600"), std::string::npos);
    EXPECT_FALSE(read.settings.proxy);
    EXPECT_EQ(read.settings.intervalSeconds, 20);
    // Without a password, or readable by its owner alone, the proxy is used.
    write(file, "proxy = http://proxy.example:3128\n", 0644);
    EXPECT_TRUE(readSettingsFile(file).clean());
    write(file, text, 0600);
    read = readSettingsFile(file);
    EXPECT_TRUE(read.clean());
    EXPECT_EQ(read.settings.proxy, utf8ToCp936("http://me:secret@proxy.example:3128"));
}

TEST(SettingsFileTest, ASubscriptionsFolderIsOneSafeNameUnderTheSaveFolder) {
    const std::filesystem::path save = "/music/";
    EXPECT_EQ(subscriptionFolder(save, utf8ToCp936("慢摇/串烧"), Text()), "/music/慢摇_串烧/");
    EXPECT_EQ(subscriptionFolder(save, utf8ToCp936(".."), Text()), "/music/未命名/");
    EXPECT_EQ(subscriptionFolder(save, Text(), utf8ToCp936("http://a.example/sort/c1/1.html")), "/music/sort_c1_1/");
    EXPECT_TRUE(sameSubscription(utf8ToCp936("HTTP://A.example:80/sort/c1/1.html"),
                                 utf8ToCp936("http://a.example/sort/c1/1.html")));
}

} // namespace
} // namespace zd
