#include "cli/HeadlessMain.h"

#include "cli/HeadlessOptions.h"
#include "cli/HeadlessRun.h"
#include "cli/HeadlessSettings.h"
#include "cli/OptionTable.h"
#include "cli/Secrets.h"
#include "cli/SignalBridge.h"
#include "cli/SubscriptionCommands.h"
#include "cli/TerminalText.h"
#include "core/BrowserProcess.h"
#include "core/ProgramVersion.h"
#include "core/SettingsFile.h"
#include "text/Codec.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zd {
namespace {

// Qt's and the browser's own notes (no GPU, no sandbox, no runtime folder)
// mean nothing to a user of the command line, whose standard error carries
// the program's own messages only; ZD_DEBUG=1 lets them through.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg || qEnvironmentVariableIntValue("ZD_DEBUG") == 1)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int runHeadless(int argc, char* argv[]) {
    HeadlessOptions options = parseHeadlessOptions(std::vector<std::string>(argv + 1, argv + argc));
    // Every local user can read the arguments in the process list, for as
    // long as the run or the watch lasts: the secrets leave them before any
    // thread starts or any request is made. The environment's leave the
    // environment, which the browser's helper processes would inherit.
    hideSecretBytes(argc, argv, options.secretBytes);
    ::unsetenv(proxyVariable);
    ::unsetenv(aria2SecretVariable);
    switch (options.action) {
    case HeadlessOptions::Action::printVersion:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    case HeadlessOptions::Action::printHelp:
        std::fputs(headlessUsageText().c_str(), stdout);
        return 0;
    case HeadlessOptions::Action::usageError:
        std::fprintf(stderr, "zarvo-dl: %s\n%s", options.error.c_str(), headlessUsageText().c_str());
        return HeadlessRun::exitUsage;
    case HeadlessOptions::Action::subscribe:
    case HeadlessOptions::Action::unsubscribe:
    case HeadlessOptions::Action::listSubscriptions:
    case HeadlessOptions::Action::analyzeFolder:
    case HeadlessOptions::Action::run:
        break;
    }
    // The settings file lies under the options and the environment. A line
    // it cannot take is said with its number, and nothing runs: a setting
    // left out (a proxy) would make the run another than the one asked for.
    const std::filesystem::path settingsFile =
        options.configFile ? std::filesystem::path(*options.configFile) : defaultSettingsFile();
    const SettingsFileRead read = readSettingsFile(settingsFile);
    if (!read.clean()) {
        std::fprintf(stderr, "zarvo-dl: %s\n", terminalSafe(read.firstProblem(settingsFile)).c_str());
        return HeadlessRun::exitUsage;
    }
    // A file named on purpose must be there, unless --subscribe is to make it.
    if (options.configFile && !read.exists && options.action != HeadlessOptions::Action::subscribe) {
        std::fprintf(stderr, "zarvo-dl: %s: no such file\n", terminalSafe(settingsFile.string()).c_str());
        return HeadlessRun::exitUsage;
    }
    if (const std::optional<std::string> problem = takeFileProxy(options, read.settings, settingsFile)) {
        std::fprintf(stderr, "zarvo-dl: %s\n", terminalSafe(*problem).c_str());
        return HeadlessRun::exitUsage;
    }
    if (options.action != HeadlessOptions::Action::run && options.action != HeadlessOptions::Action::analyzeFolder)
        return runSubscriptionCommand(options, settingsFile, read);
    // Each subscription has its folder: one -o for all of them would be another watch than the one kept.
    if (options.watch && options.addresses.empty() && !options.outputFolder.empty()) {
        std::fputs("zarvo-dl: -o names the folder of the pages given: each subscription keeps its own "
                   "(--subscribe ADDRESS -o DIR)\n",
                   stderr);
        return HeadlessRun::exitUsage;
    }
    // No display is needed, nor looked for: it runs over ssh and from cron.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietQtMessages);
    // --list reads the category pages only, --analyze-folder no page at all: the browser is never started.
    if (!options.listOnly && options.action != HeadlessOptions::Action::analyzeFolder)
        prepareBrowserProcess();
    int qtArgc = 1;
    QGuiApplication qtApplication(qtArgc, argv);
    prepareBrowserProxy(utf8ToCp936(options.proxy));

    HeadlessRun run(options, read.settings);
    run.followSettingsFile(settingsFile);
    SignalBridge interrupts;
    QObject::connect(&interrupts, &SignalBridge::signalled, &run, &HeadlessRun::interrupt);
    QObject::connect(&run, &HeadlessRun::finished, &qtApplication, [](int status) { QCoreApplication::exit(status); });
    if (const std::optional<int> status = run.begin())
        return *status;
    return qtApplication.exec();
}

} // namespace zd
