#include "cli/HeadlessMain.h"

#include "cli/HeadlessOptions.h"
#include "cli/HeadlessRun.h"
#include "cli/OptionTable.h"
#include "cli/Secrets.h"
#include "cli/SignalBridge.h"
#include "core/BrowserProcess.h"
#include "core/ProgramVersion.h"
#include "text/Codec.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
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
    const HeadlessOptions options = parseHeadlessOptions(std::vector<std::string>(argv + 1, argv + argc));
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
        // The subscriptions live in the settings file, which this build does not read yet.
        std::fputs("zarvo-dl: this build keeps no subscriptions yet\n", stderr);
        return HeadlessRun::exitUsage;
    case HeadlessOptions::Action::run:
        if (options.watch && !options.watchMinutes) {
            std::fputs("zarvo-dl: this build reads no settings file: --watch needs its MINUTES\n", stderr);
            return HeadlessRun::exitUsage;
        }
        break;
    }
    // No display is needed, nor looked for: it runs over ssh and from cron.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietQtMessages);
    // --list reads the category pages only: the browser is never started.
    if (!options.listOnly)
        prepareBrowserProcess();
    int qtArgc = 1;
    QGuiApplication qtApplication(qtArgc, argv);
    prepareBrowserProxy(utf8ToCp936(options.proxy));

    HeadlessRun run(options);
    SignalBridge interrupts;
    QObject::connect(&interrupts, &SignalBridge::signalled, &run, &HeadlessRun::interrupt);
    QObject::connect(&run, &HeadlessRun::finished, &qtApplication, [](int status) { QCoreApplication::exit(status); });
    if (const std::optional<int> status = run.begin())
        return *status;
    return qtApplication.exec();
}

} // namespace zd
