// The settings' limits, defaults and check: what the run refuses to start
// with, in the words it says, and how typed numbers are read.

#include "core/RunSettings.h"
#include "text/Codec.h"

#include <gtest/gtest.h>

#include <functional>

namespace zd {
namespace {

TEST(RunSettings, TypedSecondsAreTheNumberTheTextBeginsWithAndKeepTheirText) {
    struct Case {
        Text typed;
        int32_t seconds;
    } cases[] = {
        {"15", 15}, {"0", 0}, {"abc", 0}, {"", 0}, {" 2x", 2}, {utf8ToCp936("１５"), 15}, {"-5", -5},
    };
    for (const Case& c : cases) {
        const TypedSeconds seconds = TypedSeconds::typed(c.typed);
        EXPECT_EQ(seconds.seconds(), c.seconds) << c.typed;
        EXPECT_EQ(seconds.milliseconds(), c.seconds * 1000) << c.typed;
        EXPECT_EQ(seconds.text(), c.typed);
    }
    EXPECT_EQ(TypedSeconds(60).text(), "60");
}

TEST(RunSettings, TheCheckNamesTheFirstSettingTheRunCannotStartWith) {
    using Kind = SettingsProblem::Kind;
    const Text intervalWords = utf8ToCp936("下载间隔须为 1 到 86400 秒的整数。");
    const Text watchdogWords = utf8ToCp936("下载错误检测的时间须为 1 到 86400 秒的整数。");
    struct Case {
        const char* name;
        std::function<void(RunSettings&)> change;
        std::optional<Kind> problem;
    } cases[] = {
        {"the defaults", [](RunSettings&) {}, std::nullopt},
        {"a second", [](RunSettings& s) { s.intervalSeconds = 1; }, std::nullopt},
        {"a day", [](RunSettings& s) { s.intervalSeconds = 86400; }, std::nullopt},
        {"a digit and more", [](RunSettings& s) { s.intervalSeconds = TypedSeconds::typed(" 2x"); }, std::nullopt},
        {"no time", [](RunSettings& s) { s.intervalSeconds = 0; }, Kind::interval},
        {"a day and a second", [](RunSettings& s) { s.intervalSeconds = 86401; }, Kind::interval},
        {"before now", [](RunSettings& s) { s.intervalSeconds = -5; }, Kind::interval},
        {"no number", [](RunSettings& s) { s.intervalSeconds = TypedSeconds::typed("abc"); }, Kind::interval},
        {"beyond any number", [](RunSettings& s) { s.intervalSeconds = TypedSeconds::typed("99999999999"); },
         Kind::interval},
        {"an unused watchdog of no time", [](RunSettings& s) { s.watchdogSeconds = 0; }, std::nullopt},
        {"a watchdog of no time",
         [](RunSettings& s) {
             s.watchdog = true;
             s.watchdogSeconds = 0;
         },
         Kind::watchdog},
        {"a watchdog of a day",
         [](RunSettings& s) {
             s.watchdog = true;
             s.watchdogSeconds = 86400;
         },
         std::nullopt},
        {"the interval before the watchdog",
         [](RunSettings& s) {
             s.intervalSeconds = 0;
             s.watchdog = true;
             s.watchdogSeconds = 0;
         },
         Kind::interval},
        {"a proxy without a port", [](RunSettings& s) { s.proxy = "http://127.0.0.1"; }, Kind::proxy},
        {"a SOCKS5 proxy with a password", [](RunSettings& s) { s.proxy = "socks5://me:pw@h:1080"; }, Kind::proxy},
        {"an HTTP proxy with a password", [](RunSettings& s) { s.proxy = "http://me:pw@h:3128"; }, std::nullopt},
        {"no speed", [](RunSettings& s) { s.rateLimit = std::nullopt; }, Kind::rateLimit},
        {"the proxy before the speed",
         [](RunSettings& s) {
             s.proxy = "http://127.0.0.1";
             s.rateLimit = std::nullopt;
         },
         Kind::proxy},
    };
    for (const Case& c : cases) {
        RunSettings settings;
        c.change(settings);
        const std::optional<SettingsProblem> problem = settings.check();
        ASSERT_EQ(problem.has_value(), c.problem.has_value()) << c.name;
        if (!problem)
            continue;
        EXPECT_EQ(problem->kind, *c.problem) << c.name;
        if (problem->kind == Kind::interval) {
            EXPECT_EQ(problem->words, intervalWords) << c.name;
        }
        if (problem->kind == Kind::watchdog) {
            EXPECT_EQ(problem->words, watchdogWords) << c.name;
        }
        if (problem->kind == Kind::proxy) {
            EXPECT_EQ(problem->words, settings.proxyProblem()->words) << c.name;
        }
        if (problem->kind == Kind::rateLimit) {
            EXPECT_EQ(problem->words,
                      utf8ToCp936("限速的数值无效：须为每秒的字节数，可在数字后加 K、M 或 G，0 或空为不限速。"));
        }
    }
}

TEST(RunSettings, DefaultsAndLimits) {
    const RunSettings defaults;
    EXPECT_EQ(defaults.intervalSeconds.text(), "15");
    EXPECT_EQ(defaults.watchdogSeconds.text(), "60");
    EXPECT_FALSE(defaults.watchdog);
    EXPECT_TRUE(defaults.skipExisting);
    EXPECT_FALSE(defaults.fastMode);
    EXPECT_EQ(defaults.parallel, 1);
    EXPECT_FALSE(defaults.rowCount) << "every row";
    EXPECT_EQ(defaults.rateLimit, 0) << "no limit";
    for (const auto& [parallel, atOnce] : {std::pair{0, 1}, {1, 1}, {3, 3}, {4, 4}, {9, 4}}) {
        RunSettings settings;
        settings.parallel = parallel;
        EXPECT_EQ(settings.parallelWithinLimits(), atOnce) << parallel;
        EXPECT_EQ(RunSettings::usableParallel(parallel), parallel == atOnce) << parallel;
    }
}

// What the user typed in the box is shown and kept again as typed; a limit set
// as a number (the command line's) shows as whole KB/s.
TEST(RunSettings, TheWindowsSpeedBoxIsKilobytesPerSecond) {
    const std::pair<Text, std::optional<int64_t>> cases[] = {
        {"", 0}, {"0", 0}, {"000", 0}, {"256", 256 * 1024}, {"007", 7 * 1024}, {" 5", 5 * 1024}, {"abc", std::nullopt},
    };
    for (const auto& [typed, bytesPerSecond] : cases) {
        RunSettings settings;
        settings.setRateLimitKilobytes(typed);
        EXPECT_EQ(settings.rateLimit, bytesPerSecond) << typed;
        EXPECT_EQ(settings.rateLimitInKilobytes(), typed) << typed;
    }
    RunSettings settings;
    settings.setRateLimitKilobytes("007");
    settings.rateLimit = 64 * 1024;
    EXPECT_EQ(settings.rateLimitInKilobytes(), "64") << "the typed text no longer gives the limit";
    settings.rateLimit = 0;
    EXPECT_EQ(settings.rateLimitInKilobytes(), "");
}

// A row's download carries tags only when they are asked for: its name, its
// category's album and its page.
TEST(RunSettings, ADownloadIsTaggedOnlyWhenAskedFor) {
    TrackRecord record;
    record.name = utf8ToCp936("舞曲");
    record.album = utf8ToCp936("慢摇舞曲");
    record.link = "http://music.example/play/1.html";
    RunSettings settings;
    EXPECT_FALSE(downloadJobFor(record, "http://m/1.mp4", settings).tags);
    settings.writeTags = true;
    const std::optional<MediaTags> tags = downloadJobFor(record, "http://m/1.mp4", settings).tags;
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->title, record.name);
    EXPECT_EQ(tags->album, record.album);
    EXPECT_EQ(tags->comment, record.link);
}

} // namespace
} // namespace zd
