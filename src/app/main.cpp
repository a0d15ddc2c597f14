#include "app/Application.h"
#include "app/CommandLine.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char* argv[]) {
    const zd::CommandLine commandLine = zd::parseCommandLine({argv + 1, argv + argc});
    if (commandLine.action != zd::CommandLine::Action::openWindow)
        return zd::reportCommandLine(commandLine);

    // Chromium refuses to start its sandbox as root.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // WebEngine needs it before QApplication
    QCoreApplication::setApplicationName(QStringLiteral("zarvo-dl"));
    // Only the program's name goes to Qt: the rest has been read above.
    int qtArgc = 1;
    QApplication qtApplication(qtArgc, argv);

    const QStringList arguments =
        commandLine.address.empty() ? QStringList{} : QStringList{QString::fromLocal8Bit(commandLine.address)};
    zd::Application application(arguments, zd::Application::defaultDataFolder());
    application.start();
    return qtApplication.exec();
}
