#include "app/Application.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char* argv[]) {
    // Chromium refuses to start its sandbox as root.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // WebEngine needs it before QApplication
    QCoreApplication::setApplicationName(QStringLiteral("zarvo-dl"));
    QApplication qtApplication(argc, argv);

    zd::Application application(QCoreApplication::arguments().mid(1), zd::Application::defaultDataFolder());
    application.start();
    return qtApplication.exec();
}
