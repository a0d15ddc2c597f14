// Picks the face: the window, or with --headless the command line.

#include "app/Application.h"
#include "app/CommandLine.h"
#include "cli/HeadlessMain.h"
#include "cli/OptionTable.h"
#include "core/BrowserProcess.h"

#include <QApplication>

#include <algorithm>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (std::find(arguments.begin(), arguments.end(), "--headless") != arguments.end())
        return zd::runHeadless(argc, argv);

    const zd::CommandLine commandLine = zd::parseCommandLine(arguments);
    if (commandLine.action != zd::CommandLine::Action::openWindow)
        return zd::reportCommandLine(commandLine, zd::windowUsageText());

    zd::prepareBrowserProcess();
    // Only the program's name goes to Qt: the rest has been read above.
    int qtArgc = 1;
    QApplication qtApplication(qtArgc, argv);

    const QStringList addresses =
        commandLine.address.empty() ? QStringList{} : QStringList{QString::fromLocal8Bit(commandLine.address)};
    // --config names the settings file by the bytes given, as every path the user types.
    const QString settingsFile = commandLine.configFile ? QString::fromLocal8Bit(*commandLine.configFile) : QString();
    zd::Application application(addresses, zd::Application::defaultDataFolder(), settingsFile);
    application.setStartMinimized(commandLine.minimized);
    application.start();
    return qtApplication.exec();
}
