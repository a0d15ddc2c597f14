/*
 * Reads, checks, writes and edits the plain "key = value" settings file with its [subscription]
 * sections, and carries its values to and from the window's RunSettings. An edit follows one path:
 * editSettingsFile follows links to the real file and takes the lock beside it, reads it with
 * readSettingsFile (which calls parseSettingsText), lets the caller change the parsed
 * FileSettings, renders them with settingsFileText, parses that text again as a check, and
 * replaces the file through writeWhole. applyFileSettings lays the file's values over RunSettings,
 * and takeWindowSettings copies the window's values back. The subscription helpers at the end
 * check addresses and derive folders, titles and watch targets.
 */
#include "core/SettingsFile.h"

#include "core/KeptSettings.h"
#include "core/QtText.h"
#include "core/WatchRounds.h"
#include "core/listing/CategoryExtractor.h"
#include "download/DownloadRecord.h"
#include "download/MediaFileName.h"
#include "extract/CategoryExtraction.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"
#include "text/ProxyAddress.h"

#include <QDateTime>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

// What the file may hold: read whole, written whole.
constexpr size_t largestSettingsFile = 1 << 20;

// Spaces and tabs go from both ends, and a carriage return from the end, so a line from a CRLF
// file reads like one from an LF file; a line of blanks gives an empty string.
std::string trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// Only these exact lowercase words count, so "Yes" or "TRUE" gives nothing, and the caller reports
// that as a fault.
std::optional<bool> switchOf(const std::string& value) {
    for (const char* yes : {"yes", "true", "on", "1"})
        if (value == yes)
            return true;
    for (const char* no : {"no", "false", "off", "0"})
        if (value == no)
            return false;
    return std::nullopt;
}

// Only plain digits are taken: no sign, no blanks, at most 9 of them, so the largest value
// (999999999) still fits in int32_t; the caller checks the range.
std::optional<int32_t> wholeOf(const std::string& value) {
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<int32_t>(std::stol(value));
}

// A folder or file as the file names it: absolute, or from the home folder ("~/").
std::optional<std::filesystem::path> pathOf(const std::string& value) {
    // "~/music" becomes the home folder joined with "music", and "~" alone becomes the home folder
    // itself; "music" or "~user/x" gives nothing.
    if (value.rfind("~/", 0) == 0 || value == "~")
        return homeFolder() / value.substr(value.size() > 1 ? 2 : 1);
    if (value.empty() || value.front() != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

// A trailing slash is added when there is none, so "/a/b" becomes "/a/b/"; an empty path stays
// empty.
std::filesystem::path asFolder(std::filesystem::path folder) {
    std::string text = folder.string();
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

// Renders a rate with the largest whole unit: 2097152 gives "2M", 3072 gives "3K", 1536 stays
// "1536", and 0 gives "0"; parseRateLimit reads each of these back as the same number.
std::string rateText(int64_t bytes) {
    if (bytes > 0 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + "M";
    if (bytes > 0 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + "K";
    return std::to_string(bytes);
}

// The lock beside the file that every edit holds: "zarvo-dl.conf.lock".
class EditLock {
public:
    // The lock file is made 0600, and O_NOFOLLOW refuses a link in its place; flock without
    // LOCK_NB waits until any other holder lets go.
    explicit EditLock(const std::filesystem::path& file) {
        const std::filesystem::path lock = file.string() + ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A failure is kept in error_ rather than thrown: the caller has to check error() before
        // it goes on.
        if (fd_ < 0)
            error_ = lock.string() + ": " + std::strerror(errno);
        else if (::flock(fd_, LOCK_EX) != 0)
            error_ = lock.string() + ": " + std::strerror(errno);
    }
    // Closing the descriptor drops the flock, so the lock lasts exactly as long as this object.
    ~EditLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// Written whole beside the file, then put in its place: a reader finds the old file or the new one.
std::optional<std::string> writeWhole(const std::filesystem::path& file, const std::string& text) {
    // The temporary file sits in the target's own folder, so the rename stays on one file system
    // and swaps the name in a single step.
    std::string temporary = (file.parent_path() / ".zarvo-dl.conf.XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return file.parent_path().string() + ": " + std::strerror(errno);
    ::fchmod(fd, 0600);
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from where the last call stopped
    // until every byte is in.
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) {
            // errno is copied before close and unlink, which could change it.
            const std::string cause = std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return file.string() + ": " + cause;
        }
        done += static_cast<size_t>(written);
    }
    // The data must be on disk before the rename makes the new name point at it; otherwise a crash
    // could leave an empty file in place of the old one.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::string cause = std::strerror(errno);
        ::unlink(temporary.c_str());
        return file.string() + ": " + cause;
    }
    // Nothing means success; any other result is the message for the user, and the temporary file
    // has then been removed.
    return std::nullopt;
}

} // namespace

// A file that could not be read at all outranks line faults; otherwise the first fault is given as
// "file:line: words", and an empty string means there is nothing to tell.
std::string SettingsFileRead::firstProblem(const std::filesystem::path& file) const {
    if (!unreadable.empty())
        return file.string() + ": " + unreadable;
    if (faults.empty())
        return std::string();
    return file.string() + ":" + std::to_string(faults.front().line) + ": " + faults.front().words;
}

std::filesystem::path defaultSettingsFile() {
    // XDG_CONFIG_HOME when it is an absolute path (a relative one is to be
    // ignored), else ~/.config, with the home folder from the password
    // database when HOME is not set (a service, su): never the root folder.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME="/x" gives "/x/zarvo-dl/zarvo-dl.conf"; unset or "cfg" gives
    // "~/.config/zarvo-dl/zarvo-dl.conf".
    const std::filesystem::path base =
        configHome && configHome[0] == '/' ? std::filesystem::path(configHome) : homeFolder() / ".config";
    return base / "zarvo-dl" / "zarvo-dl.conf";
}

// Each faulty line is recorded with its line number and parsing goes on, so one read reports every
// problem; a faulty value leaves its setting unset. Keys before any section header are global, and
// keys after a [subscription] header belong to that subscription until the next header.
SettingsFileRead parseSettingsText(const std::string& text) {
    SettingsFileRead read;
    // Text handed in is taken to have come from a file, so exists is set even when the text is
    // empty.
    read.exists = true;
    FileSettings& settings = read.settings;
    // An editor's byte-order mark is no part of the first key.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    std::istringstream lines(text.rfind(byteOrderMark, 0) == 0 ? text.substr(byteOrderMark.size()) : text);
    std::string line;
    // Line numbers start at 1 and are advanced before a line is examined, so fault() always names
    // the line being read.
    int number = 0;
    // The key's first line in the section under way, for a key given twice.
    std::map<std::string, int> given;
    Subscription* subscription = nullptr;
    int subscriptionLine = 0;
    bool addressGiven = false;               // a faulty address is told on its own line
    // Not cleared per section: two [subscription] sections anywhere in the file with the same
    // track identity are refused.
    std::map<std::string, int> subscribedAt; // a subscription's identity: the line its section begins on
    // Captures number by reference, so each fault carries the line under way when it is called.
    const auto fault = [&](std::string words) { read.faults.push_back({number, std::move(words)}); };
    // A subscription that ends with no accepted address is dropped; the "needs an address" fault
    // is added only when no address line was given at all, since a refused address has already
    // been reported on its own line. pop_back removes the right entry because subscription always
    // points at the last element.
    const auto endSubscription = [&] {
        if (subscription && subscription->address.empty()) {
            if (!addressGiven)
                read.faults.push_back({subscriptionLine, "a [subscription] needs an address = line"});
            settings.subscriptions.pop_back();
        }
        addressGiven = false;
        subscription = nullptr;
    };
    while (std::getline(lines, line)) {
        ++number;
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#' || content.front() == ';')
            continue;
        // Any header first closes the open subscription. After an unknown header, subscription
        // stays null, so the keys that follow are read as global keys.
        if (content.front() == '[') {
            endSubscription();
            given.clear();
            if (content != "[subscription]") {
                fault("unknown section " + content + " (only [subscription] is known)");
                continue;
            }
            settings.subscriptions.emplace_back();
            // This pointer into the vector stays valid because the next emplace_back only happens
            // after endSubscription has cleared it.
            subscription = &settings.subscriptions.back();
            subscriptionLine = number;
            continue;
        }
        // The split is at the first '=', so "a = b = c" gives the key "a" and the value "b = c",
        // and a value may itself hold '='.
        const size_t equals = content.find('=');
        if (equals == std::string::npos) {
            fault("not a setting: a line is \"key = value\"");
            continue;
        }
        const std::string key = trimmed(content.substr(0, equals));
        const std::string value = trimmed(content.substr(equals + 1));
        // The duplicate check comes before the value is checked, so a line whose value is refused
        // still counts as the key's first line.
        if (const auto [first, isNew] = given.emplace(key, number); !isNew) {
            fault(key + " is given twice (first on line " + std::to_string(first->second) + ")");
            continue;
        }
        const auto setSwitch = [&](std::optional<bool>& out) {
            if (const std::optional<bool> on = switchOf(value))
                out = *on;
            else
                fault(key + " takes yes or no, not '" + value + "'");
        };
        const auto setWhole = [&](std::optional<int32_t>& out, int32_t fewest, int32_t most, const char* unit) {
            const std::optional<int32_t> whole = wholeOf(value);
            if (whole && *whole >= fewest && *whole <= most)
                out = *whole;
            else
                fault(key + " takes " + std::to_string(fewest) + " to " + std::to_string(most) + " " + unit +
                      ", not '" + value + "'");
        };
        const auto setPath = [&](std::optional<std::filesystem::path>& out) {
            if (const std::optional<std::filesystem::path> path = pathOf(value))
                out = *path;
            else
                fault(key + " takes a path from / or ~/, not '" + value + "'");
        };
        // Inside a section only the four subscription keys are known; global keys such as proxy
        // are refused there.
        if (subscription) {
            if (key == "address") {
                addressGiven = true;
                // The address is kept in the site's code page, while the duplicate check uses the
                // identity of the UTF-8 text as written.
                const Text address = utf8ToCp936(value);
                const std::string identity = trackIdentity(value);
                if (const std::string problem = subscriptionAddressProblem(value); !problem.empty())
                    fault("address: " + problem);
                else if (const auto same = subscribedAt.find(identity); same != subscribedAt.end())
                    fault("address is subscribed already, in the [subscription] of line " +
                          std::to_string(same->second));
                else {
                    subscription->address = address;
                    subscribedAt.emplace(identity, subscriptionLine);
                }
            } else if (key == "folder") {
                std::optional<std::filesystem::path> folder;
                setPath(folder);
                if (folder)
                    subscription->folder = asFolder(*folder);
            } else if (key == "tags" || key == "playlist") {
                // Unlike the global switches, a bad value here records a fault and still sets the
                // switch to no.
                std::optional<bool> on;
                setSwitch(on);
                (key == "tags" ? subscription->tags : subscription->playlist) = on.value_or(false);
            } else {
                fault("unknown key '" + key + "' in a [subscription] (address, folder, tags, playlist)");
            }
            continue;
        }
        if (key == "save-folder") {
            setPath(settings.saveFolder);
            if (settings.saveFolder)
                settings.saveFolder = asFolder(*settings.saveFolder);
        } else if (key == "proxy") {
            // Checked through a throwaway RunSettings, so the file accepts exactly the proxies the
            // window accepts; the problem's words are turned back into UTF-8 for the message.
            RunSettings check;
            check.proxy = utf8ToCp936(value);
            if (const std::optional<SettingsProblem> problem = check.proxyProblem())
                fault("proxy: " + cp936ToUtf8(problem->words));
            else
                settings.proxy = check.proxy;
        } else if (key == "limit-rate") {
            if (const std::optional<int64_t> rate = parseRateLimit(value))
                settings.rateLimit = *rate;
            else
                fault("limit-rate takes bytes per second, with K, M or G for 1024s (512K), not '" + value + "'");
        } else if (key == "record") {
            // A switch word is tried first, so "record = no" turns the record off with no file,
            // while "record = ~/done.txt" turns it on and names that file.
            if (const std::optional<bool> on = switchOf(value)) {
                settings.record = *on;
            } else if (const std::optional<std::filesystem::path> file = pathOf(value)) {
                settings.record = true;
                settings.recordFile = *file;
            } else {
                fault("record takes yes, no or a file from / or ~/, not '" + value + "'");
            }
        } else if (key == "skip-existing") {
            setSwitch(settings.skipExisting);
        } else if (key == "tags") {
            setSwitch(settings.tags);
        } else if (key == "playlist") {
            setSwitch(settings.playlist);
        } else if (key == "interval") {
            setWhole(settings.intervalSeconds, RunSettings::fewestSeconds, RunSettings::mostSeconds, "seconds");
        } else if (key == "watchdog") {
            setSwitch(settings.watchdog);
        } else if (key == "watchdog-seconds") {
            setWhole(settings.watchdogSeconds, RunSettings::fewestSeconds, RunSettings::mostSeconds, "seconds");
        } else if (key == "fast") {
            setSwitch(settings.fastMode);
        } else if (key == "parallel") {
            setWhole(settings.parallel, RunSettings::fewestParallel, RunSettings::mostParallel, "downloads");
        } else if (key == "watch-minutes") {
            setWhole(settings.watchMinutes, WatchRounds::fewestMinutes, WatchRounds::mostMinutes, "minutes");
        } else if (key == "auto-check") {
            setSwitch(settings.autoCheck);
        } else if (key == "analyze") {
            setSwitch(settings.analyze);
        } else if (key == "tempo-range") {
            const std::optional<TempoRange> range = parseTempoRange(value);
            // parseTempoRange may read a range that valid() still refuses, for example one whose
            // HIGH is less than twice its LOW; both cases give the same fault.
            if (range && range->valid())
                settings.tempoRange = *range;
            else
                fault(key + " takes LOW-HIGH beats per minute (" + tempoRangeText(TempoRange{}) +
                      "), HIGH at least twice LOW, both within " +
                      tempoRangeText({TempoRange::floor, TempoRange::ceiling}) + ", not '" + value + "'");
        } else if (key == "key-notation") {
            if (const std::optional<KeyNotation> notation = keyNotationNamed(value))
                settings.keyNotation = *notation;
            else
                fault(key + " takes standard, camelot or openkey, not '" + value + "'");
        } else if (key == "skip-duplicates") {
            setSwitch(settings.skipDuplicates);
        } else {
            fault("unknown key '" + key + "'");
        }
    }
    // The last section has no header after it, so it is closed here; without this, a final
    // subscription with no address would stay in the list.
    endSubscription();
    return read;
}

// A missing file is no error: exists stays false and unreadable stays empty, so a first run simply
// has no settings.
SettingsFileRead readSettingsFile(const std::filesystem::path& file) {
    SettingsFileRead read;
    // Not held up by a fifo in its place: only a regular file is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            read.unreadable = std::strerror(errno);
        return read;
    }
    struct stat status {};
    // exists is set so that the caller can tell something is in the file's place even though it
    // cannot be used.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        read.exists = true;
        read.unreadable = "not a regular file";
        return read;
    }
    std::string text;
    char buffer[8192];
    ssize_t got = 0;
    // Reading stops at the end of the file or as soon as the text has grown past the limit, so a
    // huge file costs at most one chunk beyond it.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= largestSettingsFile)
        text.append(buffer, static_cast<size_t>(got));
    // errno is saved before close can change it.
    const bool failed = got < 0;
    const int cause = errno;
    ::close(fd);
    if (failed || text.size() > largestSettingsFile) {
        // Read only in part, it would be rewritten without its end.
        read.exists = true;
        read.unreadable = failed ? std::strerror(cause) : "larger than 1 MiB: no settings file of this program";
        return read;
    }
    // Replaces the whole result, and parseSettingsText sets exists again.
    read = parseSettingsText(text);
    // A password in a file others may read is as good as told: it is not used.
    if (read.settings.proxy && (status.st_mode & 077) != 0) {
        const std::optional<PasswordPlace> password = proxyPasswordPlace(cp936ToUtf8(*read.settings.proxy));
        if (password && password->length > 0) {
            // The line is found again by scanning: the last line that starts with "proxy" and
            // holds '=' is the one the parser took, since a second one would have been refused as
            // given twice. It stays 0 when no such line is found.
            int line = 0;
            // An editor's byte-order mark is no part of the first key.
            constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
            // The byte-order mark is stripped the same way as in the parser, so the line numbers
            // agree.
            std::istringstream lines(text.rfind(byteOrderMark, 0) == 0 ? text.substr(byteOrderMark.size()) : text);
            std::string content;
            for (int number = 1; std::getline(lines, content); ++number)
                if (trimmed(content).rfind("proxy", 0) == 0 && trimmed(content).find('=') != std::string::npos)
                    line = number;
            read.faults.push_back({line, "the proxy's password is in a file others can read: chmod 600 " +
                                             file.string() + " (the proxy is not used until then)"});
            // Only the proxy is dropped; every other setting from the file is still used.
            read.settings.proxy.reset();
        }
    }
    return read;
}

// Only settings that hold a value are written, each after a fixed comment, so any comments a
// person added are lost. Subscriptions come last because the parser gives every key after a
// [subscription] header to that subscription.
std::string settingsFileText(const FileSettings& settings) {
    std::string text = "# zarvo-dl's settings, read by the window and by zarvo-dl --headless.\n"
                       "# A command-line option wins over the environment, which wins over this file.\n"
                       "# Lines are \"key = value\"; switches take yes or no; paths start with / or ~/.\n"
                       "# The window writes this file when its settings change: comments of your own\n"
                       "# are not kept. `man zarvo-dl` and the README say what every key means.\n";
    const auto line = [&](const char* comment, const char* key, const std::string& value) {
        text += std::string("\n# ") + comment + "\n" + key + " = " + value + "\n";
    };
    if (settings.saveFolder)
        line("the folder tracks are saved in", "save-folder", settings.saveFolder->string());
    if (settings.proxy)
        line("every request of the site goes through this proxy (scheme://[user[:password]@]host:port)", "proxy",
             cp936ToUtf8(*settings.proxy));
    if (settings.rateLimit)
        line("all downloads together, bytes per second (K, M: 1024s); 0 for no limit", "limit-rate",
             rateText(*settings.rateLimit));
    if (settings.record)
        line("keep a record of the tracks downloaded and skip them: yes (the window's), no, or a file", "record",
             settings.recordFile ? settings.recordFile->string() : yesNo(*settings.record));
    if (settings.skipExisting)
        line("a file of the track's name at the media's size is not downloaded again", "skip-existing",
             yesNo(*settings.skipExisting));
    if (settings.tags)
        line("completed files get their name, category and page as tags", "tags", yesNo(*settings.tags));
    if (settings.playlist)
        line("each run writes the tracks it downloaded to a playlist in the save folder", "playlist",
             yesNo(*settings.playlist));
    if (settings.intervalSeconds)
        line("seconds each track is given to start downloading", "interval", std::to_string(*settings.intervalSeconds));
    if (settings.watchdog)
        line("fail a download that receives nothing for watchdog-seconds", "watchdog", yesNo(*settings.watchdog));
    if (settings.watchdogSeconds)
        line("the watchdog's seconds", "watchdog-seconds", std::to_string(*settings.watchdogSeconds));
    if (settings.fastMode)
        line("start the next track as soon as a download ends", "fast", yesNo(*settings.fastMode));
    if (settings.parallel)
        line("downloads at once in the fast mode", "parallel", std::to_string(*settings.parallel));
    if (settings.watchMinutes)
        line("minutes between two checks of the subscriptions", "watch-minutes",
             std::to_string(*settings.watchMinutes));
    if (settings.autoCheck)
        line("the window checks the subscriptions every watch-minutes", "auto-check", yesNo(*settings.autoCheck));
    if (settings.analyze)
        line("listen to every completed track: tempo, key, loudness, duplicates", "analyze", yesNo(*settings.analyze));
    if (settings.tempoRange)
        line("the tempo found is doubled or halved into this range of beats per minute", "tempo-range",
             tempoRangeText(*settings.tempoRange));
    if (settings.keyNotation)
        line("keys are written as standard (Am), camelot (8A) or openkey (1m)", "key-notation",
             keyNotationName(*settings.keyNotation));
    if (settings.skipDuplicates)
        line("a track whose audio the library holds already stays out of the playlist", "skip-duplicates",
             yesNo(*settings.skipDuplicates));
    for (const Subscription& subscription : settings.subscriptions) {
        // The address is turned back into UTF-8, matching the conversion the parser applies; tags
        // and playlist are always written, and folder only when it is set.
        text += "\n[subscription]\naddress = " + cp936ToUtf8(subscription.address) + "\n";
        if (!subscription.folder.empty())
            text += "folder = " + subscription.folder.string() + "\n";
        text += "tags = " + yesNo(subscription.tags) + "\nplaylist = " + yesNo(subscription.playlist) + "\n";
    }
    return text;
}

// Nothing comes back on success, and also when change reports it has nothing to write; any other
// result is a message, and the file is then left as it was.
std::optional<std::string> editSettingsFile(const std::filesystem::path& given,
                                            const std::function<bool(FileSettings& settings)>& change) {
    // A file kept elsewhere behind a link (dotfiles) is written where the link leads, and the link stays.
    std::error_code linkError;
    std::filesystem::path file = std::filesystem::absolute(given, linkError);
    // Followed link by link, so that a link to a file not made yet leads to where it is to be made.
    std::error_code missing;
    // Each hop is checked with symlink_status, which does not follow the link; a target that does
    // not exist yet ends the loop with that path, so the file is made where the link points.
    for (int links = 0;
         !linkError && std::filesystem::symlink_status(file, missing).type() == std::filesystem::file_type::symlink;
         ++links) {
        // A bound on the chain, so a loop of links ends with a message instead of running forever.
        if (links == 40)
            return given.string() + ": too many levels of symbolic links";
        const std::filesystem::path target = std::filesystem::read_symlink(file, linkError);
        // A relative target is resolved from the link's own folder: a link /c/s.conf to
        // "../d/s.conf" gives /c/../d/s.conf.
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    if (linkError)
        return given.string() + ": " + linkError.message();
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    if (made)
        return file.parent_path().string() + ": " + made.message();
    // Held through the read, the change and the write, so two edits made through this function
    // cannot interleave and lose each other's changes.
    const EditLock lock(file);
    if (!lock.error().empty())
        return lock.error();
    SettingsFileRead read = readSettingsFile(file);
    // A line the program cannot take is the person's to mend: the file is left as they wrote it.
    if (!read.clean())
        return read.firstProblem(file);
    if (!change(read.settings))
        return std::nullopt; // nothing to write
    // Never a file the program itself would refuse to read (a line end in a value, say).
    const std::string text = settingsFileText(read.settings);
    if (text.size() > largestSettingsFile)
        return file.string() + ": the file would grow past 1 MiB, more than it is read: nothing was written";
    // Parsing the rendered text again catches a value the renderer would write but the parser
    // would refuse, before anything on disk changes.
    if (const SettingsFileRead written = parseSettingsText(text); !written.clean())
        return file.string() + ": the change would write a line that cannot be read back (" +
               written.faults.front().words + "): nothing was written";
    // The lock is released only after writeWhole returns, when it goes out of scope.
    return writeWhole(file, text);
}

// Only values the file holds override; a setting the file leaves out keeps whatever settings
// already held.
void applyFileSettings(const FileSettings& file, RunSettings& settings, const QString& dataFolder) {
    if (file.saveFolder)
        settings.saveFolder = *file.saveFolder;
    if (file.proxy)
        settings.proxy = *file.proxy;
    if (file.rateLimit) {
        settings.rateLimit = *file.rateLimit;
        // The typed form is kept in K: 524288 gives "512", while 1000, which is no whole number of
        // K, gives an empty text.
        settings.rateLimitTyped = *file.rateLimit % 1024 == 0 ? numberToText(*file.rateLimit / 1024) : Text();
    }
    // no gives an empty path, which means no record; a named file is used as it is; yes gives the
    // window's own record in dataFolder.
    if (file.record)
        settings.downloadRecord = !*file.record     ? std::filesystem::path()
                                  : file.recordFile ? *file.recordFile
                                                    : keptRecordPath(dataFolder);
    if (file.skipExisting)
        settings.skipExisting = *file.skipExisting;
    if (file.tags)
        settings.writeTags = *file.tags;
    if (file.playlist)
        settings.playlistFile = *file.playlist
                                    ? settings.saveFolder / qStringToPath(runPlaylistName(QDateTime::currentDateTime()))
                                    : std::filesystem::path();
    if (file.intervalSeconds)
        settings.intervalSeconds = *file.intervalSeconds;
    if (file.watchdog)
        settings.watchdog = *file.watchdog;
    if (file.watchdogSeconds)
        settings.watchdogSeconds = *file.watchdogSeconds;
    if (file.fastMode)
        settings.fastMode = *file.fastMode;
    if (file.parallel)
        settings.parallel = *file.parallel;
    if (file.analyze)
        settings.analyze = *file.analyze;
    if (file.tempoRange)
        settings.tempoRange = *file.tempoRange;
    if (file.keyNotation)
        settings.keyNotation = *file.keyNotation;
    if (file.skipDuplicates)
        settings.skipDuplicates = *file.skipDuplicates;
}

// The reverse of applyFileSettings: the window's values go into file, and subscriptions are left
// untouched.
void takeWindowSettings(const RunSettings& settings, bool recordOn, FileSettings& file) {
    file.saveFolder = settings.saveFolder;
    // The window keeps no password (代理密码 is never saved), but one the file holds for this very proxy stays.
    const Text proxy = proxyWithoutPassword(settings.proxy);
    // When the file's proxy, with its password taken out, equals the window's, the file's entry
    // stays, password and all; otherwise the window's passwordless proxy replaces it.
    if (!(file.proxy && proxyWithoutPassword(*file.proxy) == proxy))
        file.proxy = proxy;
    // A window with no rate limit leaves the file's limit as it is.
    if (settings.rateLimit)
        file.rateLimit = *settings.rateLimit;
    // A record file named in the file stays while the window keeps the record on; in every other
    // case the file gets the window's yes or no and loses the file name.
    if (!(recordOn && file.record && *file.record && file.recordFile)) {
        file.record = recordOn;
        file.recordFile.reset();
    }
    file.skipExisting = settings.skipExisting;
    file.tags = settings.writeTags;
    file.playlist = !settings.playlistFile.empty();
    // Seconds typed out of their range stay out of the file: the window has said so.
    if (RunSettings::usableSeconds(settings.intervalSeconds.seconds()))
        file.intervalSeconds = settings.intervalSeconds.seconds();
    file.watchdog = settings.watchdog;
    if (RunSettings::usableSeconds(settings.watchdogSeconds.seconds()))
        file.watchdogSeconds = settings.watchdogSeconds.seconds();
    file.fastMode = settings.fastMode;
    file.parallel = settings.parallel;
    file.analyze = settings.analyze;
    // The window has no control for these: what the file says stands (a person
    // may have just written it), and a file without them is given what the window runs with.
    if (!file.tempoRange)
        file.tempoRange = settings.tempoRange;
    if (!file.keyNotation)
        file.keyNotation = settings.keyNotation;
    if (!file.skipDuplicates)
        file.skipDuplicates = settings.skipDuplicates;
}

// Checks are made in order and the first that fails gives the message; an empty result means the
// address can be subscribed.
std::string subscriptionAddressProblem(const std::string& address) {
    if (address.empty())
        return "no address";
    for (const unsigned char c : address)
        if (c < 0x20 || c == 0x7f)
            return "an address holds no control character (a line end, a tab)";
    // Kept in the site's code page: a character it cannot spell would be kept as another address.
    if (cp936ToUtf8(utf8ToCp936(address)) != address)
        return "the address holds a character the site's code page cannot spell (percent-encode it): '" + address + "'";
    // One address may stand for several pages, and each page is checked below.
    const AddressList list = BatchRun::addressesOf({address});
    if (!list.ok())
        return "no category page address: '" + address + "' (" +
               (list.fault == AddressList::Fault::noHost ? std::string("it names no host") : list.error) + ")";
    for (const Text& page : list.addresses) {
        if (!isWebAddress(page))
            return "only http and https pages can be subscribed: '" + address + "'";
        // A user name or a password would go into every line and file that names the subscription.
        const size_t hostStart = page.find("://") + 3;
        if (page.substr(hostStart, page.find('/', hostStart) - hostStart).find('@') != Text::npos)
            return "a category page address holds no user name or password: '" + address + "'";
    }
    return std::string();
}

// Equal bytes are enough; otherwise the two are compared by the same track identity the parser
// uses to refuse a second subscription.
bool sameSubscription(const Text& a, const Text& b) {
    return a == b || trackIdentity(cp936ToUtf8(a)) == trackIdentity(cp936ToUtf8(b));
}

// The page title names the folder when there is one; otherwise the name comes from the address's
// path.
std::filesystem::path subscriptionFolder(const std::filesystem::path& saveFolder, const Text& title,
                                         const Text& address) {
    Text name = title;
    if (name.empty()) {
        // The address's path: "sort/c1/1.html" names the folder "sort_c1_1".
        Text path = address;
        if (const size_t scheme = path.find("://"); scheme != Text::npos)
            path = path.substr(scheme + 3);
        if (const size_t slash = path.find('/'); slash != Text::npos)
            path = path.substr(slash + 1);
        // A dot is cut only when it lies in the last path segment, so in "a.b/c" the dot stays.
        if (const size_t dot = path.rfind('.'); dot != Text::npos && path.find('/', dot) == Text::npos)
            path.resize(dot);
        name = path;
    }
    Text fileName = mediaFileName(name); // one safe component, cut to fit, with ".mp4"
    // The media extension that mediaFileName appends is taken off again, leaving a bare folder
    // name.
    fileName.resize(fileName.size() - mediaFileExtension.size());
    return asFolder(fileInFolder(saveFolder, fileName));
}

// Only the first page of the category is fetched; an address that names no page gives an empty
// title, and subscriptionFolder then falls back to the address.
Text readCategoryTitle(const Text& address, const Text& proxy) {
    const NamedAddresses named = CategoryExtractor::addressesOf(address);
    if (!named.ok() || named.addresses.empty())
        return Text();
    const CategoryPage page = fetchCategoryPage(named.addresses.front(), ExtractionMarkers{}, 0, nullptr, {}, proxy);
    return page.title;
}

// Without a folder, target.folder keeps its default, and the playlist is a bare file name, so it
// goes into the save folder of the turn in which it runs.
WatchTarget watchTargetOf(const Subscription& subscription) {
    WatchTarget target;
    target.address = subscription.address;
    target.addresses = CategoryExtractor::addressesOf(subscription.address).addresses;
    if (!subscription.folder.empty())
        target.folder = subscription.folder;
    target.tags = subscription.tags;
    // In its folder; without one, in the save folder the turn runs with (see WatchRounds).
    if (subscription.playlist)
        target.playlist = subscription.folder.empty() ? std::filesystem::path(subscriptionPlaylistName)
                                                      : subscription.folder / subscriptionPlaylistName;
    return target;
}

} // namespace zd
