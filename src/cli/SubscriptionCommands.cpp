/*
 * Carries out the headless subscription actions, and each function returns the exit status.
 * subscribe and unsubscribe change the settings file only through editSettingsFile. Its callback
 * edits the settings as loaded and returns false when it changed nothing. listSubscriptions works
 * from the settings already read and from each subscription's last watch round. Addresses are
 * stored in CP936 and turned back into UTF-8 for output. Every printed field passes through
 * terminalSafe.
 */
#include "cli/SubscriptionCommands.h"

#include "cli/HeadlessSettings.h"
#include "cli/TerminalText.h"
#include "core/BatchRun.h"
#include "core/WatchRounds.h"
#include "text/Codec.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace zd {
namespace {

constexpr int exitDone = 0, exitNothing = 1, exitUsage = 2;

// Returns the usage status, so a caller can report and exit in one statement.
int complain(const std::string& words) {
    std::fprintf(stderr, "zarvo-dl: %s\n", terminalSafe(words).c_str());
    return exitUsage;
}

// Local time to the minute, for the person's lines. The JSON output gives UTC in ISO 8601 instead.
std::string localTime(std::chrono::system_clock::time_point when) {
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

// The address of --subscribe or --unsubscribe: blanks around a pasted address are no part of it.
std::string givenAddress(const HeadlessOptions& options) {
    // The blanks are cut at both ends only. For example, "  a b \n" begins at 2 and its last
    // non-blank is at 4, giving "a b". An address of blanks alone becomes empty.
    const std::string& text = options.subscriptionAddress;
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

int subscribe(const HeadlessOptions& options, const std::filesystem::path& settingsFile, const FileSettings& file) {
    const std::string given = givenAddress(options);
    // The trimmed address is checked before anything is read or written.
    if (const std::string problem = subscriptionAddressProblem(given); !problem.empty())
        return complain("--subscribe: " + problem);
    Subscription subscription;
    subscription.address = utf8ToCp936(given);
    subscription.tags = options.tags;
    // A given folder is made absolute when that succeeds, and is otherwise kept as typed. It is
    // then normalised and ends in '/'. For example, music/../mix under /home/u becomes
    // /home/u/mix/.
    if (!options.outputFolder.empty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(options.outputFolder, error);
        std::string folder =
            (error ? std::filesystem::path(options.outputFolder) : absolute).lexically_normal().string();
        if (folder.back() != '/')
            folder += '/';
        subscription.folder = folder;
    } else {
        // Named after the category: its page's title, read once now (its address when it cannot be read).
        std::fprintf(stderr, "zarvo-dl: reading the category page's title for the folder's name (-o names one)\n");
        // This fetches the page through the configured proxy.
        const Text title = readCategoryTitle(subscription.address, utf8ToCp936(options.proxy));
        subscription.folder = subscriptionFolder(saveFolderOf(options, file), title, subscription.address);
    }
    bool already = false;
    std::filesystem::path folder = subscription.folder;
    // The comparison is made against the settings as this edit loads them, so a subscription added
    // meanwhile by the window is seen.
    const std::optional<std::string> problem = editSettingsFile(settingsFile, [&](FileSettings& settings) {
        for (const Subscription& kept : settings.subscriptions)
            if (sameSubscription(kept.address, subscription.address)) {
                already = true;
                folder = kept.folder;
                return false;
            }
        settings.subscriptions.push_back(subscription);
        return true;
    });
    if (problem)
        return complain(*problem);
    // When already subscribed, the folder printed is the one kept, not the one just worked out.
    std::printf("%s %s into %s\n", already ? "already subscribed:" : "subscribed:", terminalSafe(given).c_str(),
                terminalSafe(folder.string()).c_str());
    return exitDone;
}

int unsubscribe(const HeadlessOptions& options, const std::filesystem::path& settingsFile) {
    const std::string given = givenAddress(options);
    const Text address = utf8ToCp936(given);
    bool found = false;
    const std::optional<std::string> problem = editSettingsFile(settingsFile, [&](FileSettings& settings) {
        // remove_if moves every match to the end, so duplicates of the address all go. The file is
        // changed only when at least one went.
        const auto kept = std::remove_if(settings.subscriptions.begin(), settings.subscriptions.end(),
                                         [&](const Subscription& s) { return sameSubscription(s.address, address); });
        found = kept != settings.subscriptions.end();
        settings.subscriptions.erase(kept, settings.subscriptions.end());
        return found;
    });
    if (problem)
        return complain(*problem);
    // Unknown addresses give status 1, not a usage error.
    if (!found) {
        std::fprintf(stderr, "zarvo-dl: not subscribed: %s\n", terminalSafe(given).c_str());
        return exitNothing;
    }
    // The folder and its tracks stay: only the watching ends.
    std::printf("unsubscribed: %s\n", terminalSafe(given).c_str());
    return exitDone;
}

int listSubscriptions(const HeadlessOptions& options, const FileSettings& file) {
    const std::filesystem::path saveFolder = saveFolderOf(options, file);
    for (const Subscription& subscription : file.subscriptions) {
        // The last round is looked up by the subscription's watch target and the save folder.
        const std::optional<RoundReport> last = WatchRounds::lastReadingOf(watchTargetOf(subscription), saveFolder);
        const std::string address = cp936ToUtf8(subscription.address);
        // An empty folder stands for the save folder.
        const std::string folder = (subscription.folder.empty() ? saveFolder : subscription.folder).string();
        // JSON gives one compact object per line. The round fields appear only when a round was
        // read.
        if (options.json) {
            QJsonObject event{{"event", "subscription"},
                              {"address", QString::fromStdString(address)},
                              {"folder", QString::fromStdString(folder)},
                              {"tags", subscription.tags},
                              {"playlist", subscription.playlist}};
            if (last) {
                // Converted to whole seconds and written in UTC.
                const qint64 seconds =
                    std::chrono::duration_cast<std::chrono::seconds>(last->when.time_since_epoch()).count();
                event.insert(QStringLiteral("lastRead"),
                             QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate));
                event.insert(QStringLiteral("new"), last->fresh);
                event.insert(QStringLiteral("complete"), last->complete);
                event.insert(QStringLiteral("failed"), last->failed);
                // The cause key is present only when the round was refused.
                if (!last->refusal.empty())
                    event.insert(QStringLiteral("cause"), QString::fromStdString(cp936ToUtf8(last->refusal)));
            }
            std::printf("%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
            continue;
        }
        std::string reading;
        if (!last)
            reading = "not read yet";
        else
            reading = "read " + localTime(last->when) + ": " + std::to_string(last->fresh) + " new, " +
                      std::to_string(last->complete) + " complete, " + std::to_string(last->failed) + " failed" +
                      (last->refusal.empty() ? std::string() : "; " + cp936ToUtf8(last->refusal));
        // Apart by tabs, each field made safe on its own.
        std::printf("%s\t%s\t%s\n", terminalSafe(address).c_str(), terminalSafe(folder).c_str(),
                    terminalSafe(reading).c_str());
    }
    // Only the text form reports an empty list, and it does so on standard error so standard
    // output stays empty. The JSON form prints nothing.
    if (file.subscriptions.empty() && !options.json)
        std::fputs("no subscriptions (zarvo-dl --headless --subscribe ADDRESS adds one)\n", stderr);
    return exitDone;
}

} // namespace

int runSubscriptionCommand(const HeadlessOptions& options, const std::filesystem::path& settingsFile,
                           const SettingsFileRead& read) {
    switch (options.action) {
    case HeadlessOptions::Action::subscribe:
        return subscribe(options, settingsFile, read.settings);
    case HeadlessOptions::Action::unsubscribe:
        return unsubscribe(options, settingsFile);
    case HeadlessOptions::Action::listSubscriptions:
        return listSubscriptions(options, read.settings);
    // Any other action is not a subscription command and exits with 2.
    default:
        return exitUsage;
    }
}

} // namespace zd
