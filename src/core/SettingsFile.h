#pragma once
// The settings file both faces read: $XDG_CONFIG_HOME/zarvo-dl/zarvo-dl.conf
// (~/.config/zarvo-dl/zarvo-dl.conf), or the one --config names. Lines of
// "key = value", "#" comments, and a "[subscription]" section per
// subscription; README.md documents every key. What the file gives stands
// between the defaults and what the environment and the command line give.
//
// A person may edit it: a line that is no setting, an unknown key or a value a
// key cannot take is told with its line number, the other lines still count,
// and the file is never rewritten while it holds such a line (nothing the
// person wrote is lost). A program changes it only by one edit at a time, under
// a lock, read anew just before: the window and a --subscribe at once never
// drop each other's change. It is written readable by its owner only, and a
// proxy password in a file others can read is not used.

#include "core/RunSettings.h"
#include "text/Text.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zd {

// A category kept current: its pages (a range allowed) into its folder.
struct Subscription {
    Text address;                 // code page 936, as the user gave it
    std::filesystem::path folder; // the save folder of its tracks, ending in "/"
    bool tags = false;            // its files are tagged
    bool playlist = false;        // every round adds what it downloaded to folder's subscriptionPlaylistName
};

// The playlist a subscription's rounds append to, in its folder.
inline constexpr char subscriptionPlaylistName[] = "新曲目.m3u";

// The settings as a file gives them: each one nothing when the file leaves it out.
struct FileSettings {
    std::optional<std::filesystem::path> saveFolder; // save-folder
    std::optional<Text> proxy;                       // proxy: the whole address, its password included
    std::optional<int64_t> rateLimit;                // limit-rate: bytes per second, 0 for none
    // record: no record (false), the window's (true), or a file of the user's.
    std::optional<bool> record;
    std::optional<std::filesystem::path> recordFile;
    std::optional<bool> skipExisting; // skip-existing
    std::optional<bool> tags;         // tags
    std::optional<bool> playlist;     // playlist: each run's new tracks in a playlist in the save folder
    std::optional<int32_t> intervalSeconds;
    std::optional<bool> watchdog;
    std::optional<int32_t> watchdogSeconds;
    std::optional<bool> fastMode;           // fast
    std::optional<int32_t> parallel;        // parallel
    std::optional<int32_t> watchMinutes;    // watch-minutes: the subscriptions' period
    std::optional<bool> autoCheck;          // auto-check: the window watches the subscriptions
    std::optional<bool> analyze;            // analyze: every completed track is listened to
    std::optional<TempoRange> tempoRange;   // tempo-range
    std::optional<KeyNotation> keyNotation; // key-notation
    std::optional<bool> skipDuplicates;     // skip-duplicates: a duplicate stays out of the playlist
    std::vector<Subscription> subscriptions;
};

// A line of the file the program cannot take, in words (UTF-8) with its number (from 1).
struct SettingsFileFault {
    int line = 0;
    std::string words;
};

struct SettingsFileRead {
    FileSettings settings;
    bool exists = false;
    // The file is there but cannot be read (a folder, no permission): the system's words.
    std::string unreadable;
    std::vector<SettingsFileFault> faults;
    // "FILE:LINE: words" for the first fault, or FILE: and why it cannot be read; empty when none.
    std::string firstProblem(const std::filesystem::path& file) const;
    bool clean() const { return unreadable.empty() && faults.empty(); }
};

// Where the settings file is: $XDG_CONFIG_HOME/zarvo-dl/zarvo-dl.conf.
std::filesystem::path defaultSettingsFile();

SettingsFileRead readSettingsFile(const std::filesystem::path& file);
SettingsFileRead parseSettingsText(const std::string& text);
// The file's text for settings: every key documented in a comment above it.
std::string settingsFileText(const FileSettings& settings);

// Reads the file anew under its lock, lets change alter what it gives, and
// writes it whole (mode 0600, replaced at once, its folder made when missing;
// through a link, the file it leads to).
// Nothing when done (or when change answered false: nothing to write);
// otherwise why not, in words (UTF-8): the file cannot be read or written, or
// holds a line the program cannot take (it is then left as it is).
std::optional<std::string> editSettingsFile(const std::filesystem::path& file,
                                            const std::function<bool(FileSettings& settings)>& change);

// The file's settings laid over settings: what the file gives replaces them.
// dataFolder: where the window's record is (record = yes).
void applyFileSettings(const FileSettings& file, RunSettings& settings, const QString& dataFolder);
// What the window writes of its settings into the file (its own keys; the subscriptions stay). The
// analysis's tempo range, key notation and skip-duplicates, which no control of the window shows, are
// written only where the file has none of its own.
void takeWindowSettings(const RunSettings& settings, bool recordOn, FileSettings& file);

// Why address (UTF-8, as given) cannot be subscribed: no http or https
// category page, a range that does not expand, a user name or password in it,
// a control character; empty when it can.
std::string subscriptionAddressProblem(const std::string& address);
// The subscriptions, matched by their address's page identity (case, default port, http/https aside).
bool sameSubscription(const Text& a, const Text& b);
// The default folder of a subscription: under saveFolder, named after the
// category page's title (code page 936), or its address when it has none;
// cleaned as a track's file name is.
std::filesystem::path subscriptionFolder(const std::filesystem::path& saveFolder, const Text& title,
                                         const Text& address);
// The category page's title (code page 936): read from the first page the
// address names, through proxy; empty when it cannot be read or has none. Waits on the network.
Text readCategoryTitle(const Text& address, const Text& proxy);

// A subscription's settings over the run's: its folder, tags and playlist.
struct WatchTarget;
WatchTarget watchTargetOf(const Subscription& subscription);

} // namespace zd
