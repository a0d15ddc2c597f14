/*
 * Implements RunSettings's checks and conversions, and the helpers that derive folders, paths and
 * download jobs. check tests the interval, then the watchdog when it is on, then the proxy, then
 * the rate limit, and returns the first problem. The rate limit keeps the typed KB/s text beside
 * the parsed bytes per second. downloadJobFor copies a TrackRecord and the settings into a
 * DownloadJob, which mediaPathFor reuses to find the file's path.
 */
#include "core/RunSettings.h"

#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "core/browser/BrowserProxy.h"
#include "text/Codec.h"

#include <QStandardPaths>

#include <algorithm>

namespace zd {
namespace {

// "下载间隔须为 1 到 86400 秒的整数。" and its like.
Text secondsWords(const char* setting) {
    // With fewestSeconds 1 and mostSeconds 86400, "下载间隔" gives "下载间隔须为 1 到 86400 秒的整数。".
    return utf8ToCp936(std::string(setting) + "须为 " + std::to_string(RunSettings::fewestSeconds) + " 到 " +
                       std::to_string(RunSettings::mostSeconds) + " 秒的整数。");
}

} // namespace

std::optional<int64_t> RunSettings::rateLimitOfKilobytes(const Text& kilobytes) {
    // Empty text, or only zeros such as "000", means no limit without parsing; otherwise "512" is
    // passed on as "512K".
    if (kilobytes.find_first_not_of('0') == Text::npos)
        return 0;
    return parseRateLimit(kilobytes + "K");
}

void RunSettings::setRateLimitKilobytes(const Text& typed) {
    rateLimitTyped = typed;
    rateLimit = rateLimitOfKilobytes(typed);
}

Text RunSettings::rateLimitInKilobytes() const {
    // The typed text is given back while it still yields the current limit; otherwise the limit is
    // shown in whole KB, as 1536000 bytes per second gives "1500", and zero or no limit gives
    // empty text.
    if (rateLimitOfKilobytes(rateLimitTyped) == rateLimit)
        return rateLimitTyped;
    return rateLimit.value_or(0) > 0 ? numberToText(*rateLimit / 1024) : Text();
}

std::optional<SettingsProblem> RunSettings::check() const {
    if (!usableSeconds(intervalSeconds.seconds()))
        return SettingsProblem{SettingsProblem::Kind::interval, secondsWords("下载间隔")};
    // The watchdog's time is checked only when the watchdog is on.
    if (watchdog)
        if (std::optional<SettingsProblem> problem = watchdogProblem())
            return problem;
    if (std::optional<SettingsProblem> problem = proxyProblem())
        return problem;
    if (!rateLimit)
        return SettingsProblem{
            SettingsProblem::Kind::rateLimit,
            utf8ToCp936("限速的数值无效：须为每秒的字节数，可在数字后加 K、M 或 G，0 或空为不限速。")};
    return std::nullopt;
}

std::optional<SettingsProblem> RunSettings::watchdogProblem() const {
    if (usableSeconds(watchdogSeconds.seconds()))
        return std::nullopt;
    return SettingsProblem{SettingsProblem::Kind::watchdog, secondsWords("下载错误检测的时间")};
}

std::optional<SettingsProblem> RunSettings::proxyProblem() const {
    Text refusal = proxyRefusal(proxy);
    if (refusal.empty())
        return std::nullopt;
    return SettingsProblem{SettingsProblem::Kind::proxy, std::move(refusal)};
}

int32_t RunSettings::parallelWithinLimits() const {
    return std::clamp(parallel, fewestParallel, mostParallel);
}

std::string tempoRangeText(const TempoRange& range) {
    // Shortest form, and a point whatever the locale: the file and the options are read back.
    const auto number = [](double value) {
        char text[32];
        // to_chars writes the shortest form that reads back as the same value, with a point
        // whatever the locale, and 32 characters hold any double.
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::string(text, end);
    };
    return number(range.lowest) + "-" + number(range.highest);
}

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    // Only an absolute HOME is taken; otherwise the password database's folder, and "/" when that
    // is missing or not absolute.
    if (home && home[0] == '/')
        return home;
    const struct passwd* user = ::getpwuid(::getuid());
    return user && user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : "/";
}

QString defaultSaveFolder() {
    // Without HOME, Qt names folders under the root ("//Music"): the home folder is looked up instead.
    const char* home = std::getenv("HOME");
    // Qt is asked only when HOME is absolute; an empty answer falls back to the home folder's
    // "Music".
    QString music =
        home && home[0] == '/' ? QStandardPaths::writableLocation(QStandardPaths::MusicLocation) : QString();
    if (music.isEmpty())
        music = pathToQString(homeFolder() / "Music");
    // The result ends in "/", as saveFolder must.
    return music + QStringLiteral("/DJ/");
}

DownloadJob downloadJobFor(const TrackRecord& record, const Text& mediaUrl, const RunSettings& settings) {
    DownloadJob job;
    job.mediaUrl = mediaUrl;
    job.referer = record.siteRoot;
    job.trackName = record.name;
    job.fileName = record.fileName;
    job.folder = settings.saveFolder;
    job.proxy = settings.proxy;
    job.skipExisting = settings.skipExisting;
    job.known = MediaIdentity{record.total, record.validator};
    job.keepOthersFiles = record.keepsOthersFiles;
    // Without writeTags the job keeps its default tags.
    if (settings.writeTags)
        job.tags = MediaTags{record.name, record.album, record.link};
    return job;
}

std::filesystem::path mediaPathFor(const TrackRecord& record, const RunSettings& settings) {
    // An empty media URL is passed, since the path depends only on the record and the settings.
    return mediaPathOf(downloadJobFor(record, Text(), settings));
}

} // namespace zd
