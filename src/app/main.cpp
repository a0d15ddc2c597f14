// Picks the face: the window, or with --headless the command line.

#include "app/Application.h"
#include "app/CommandLine.h"
#include "cli/HeadlessOptions.h"
#include "cli/HeadlessRun.h"
#include "cli/SignalBridge.h"

#include <QApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void prepareBrowser() {
    // Chromium refuses to start its sandbox as root.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // WebEngine needs it before the application
    QCoreApplication::setApplicationName(QStringLiteral("zarvo-dl"));
}

// Qt's and the browser's own notes (no GPU, no sandbox, no runtime folder)
// mean nothing to a user of the command line, whose standard error carries
// the program's own messages only; ZD_DEBUG=1 lets them through.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg || qEnvironmentVariableIntValue("ZD_DEBUG") == 1)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

int runHeadless(char* programName, const std::vector<std::string>& arguments) {
    const zd::HeadlessOptions options = zd::parseHeadlessOptions(arguments);
    switch (options.action) {
    case zd::HeadlessOptions::Action::printVersion:
        std::fputs(zd::versionText().c_str(), stdout);
        return 0;
    case zd::HeadlessOptions::Action::printHelp:
        std::fputs(zd::headlessUsageText().c_str(), stdout);
        return 0;
    case zd::HeadlessOptions::Action::usageError:
        std::fprintf(stderr, "zarvo-dl: %s\n%s", options.error.c_str(), zd::headlessUsageText().c_str());
        return zd::HeadlessRun::exitUsage;
    case zd::HeadlessOptions::Action::run:
        break;
    }
    // No display is needed, nor looked for: it runs over ssh and from cron.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietQtMessages);
    prepareBrowser();
    int qtArgc = 1;
    QGuiApplication qtApplication(qtArgc, &programName);

    zd::HeadlessRun run(options);
    zd::SignalBridge interrupts;
    QObject::connect(&interrupts, &zd::SignalBridge::signalled, &run, &zd::HeadlessRun::interrupt);
    QObject::connect(&run, &zd::HeadlessRun::finished, &qtApplication,
                     [](int status) { QCoreApplication::exit(status); });
    if (const std::optional<int> status = run.begin())
        return *status;
    return qtApplication.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (std::find(arguments.begin(), arguments.end(), "--headless") != arguments.end())
        return runHeadless(argv[0], arguments);

    const zd::CommandLine commandLine = zd::parseCommandLine(arguments);
    if (commandLine.action != zd::CommandLine::Action::openWindow)
        return zd::reportCommandLine(commandLine);

    prepareBrowser();
    // Only the program's name goes to Qt: the rest has been read above.
    int qtArgc = 1;
    QApplication qtApplication(qtArgc, argv);

    const QStringList addresses =
        commandLine.address.empty() ? QStringList{} : QStringList{QString::fromLocal8Bit(commandLine.address)};
    zd::Application application(addresses, zd::Application::defaultDataFolder());
    application.start();
    return qtApplication.exec();
}
