#include "app/Application.h"

#include "app/FolderChooser.h"
#include "app/MainWindow.h"
#include "app/Skin.h"

#include <QLineEdit>
#include <QStandardPaths>

namespace zd {

Application::Application(const QStringList& arguments, const QString& dataFolder)
    : arguments_(arguments), dataFolder_(dataFolder) {}

Application::~Application() {
    // Later parts stop their work here before the window and its browser go.
    window_.reset();
}

QString Application::defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void Application::start() {
    // The look comes first so that the window is built in it; without it the
    // program still works, only plainer.
    attachSkin(writeSkinFile(dataFolder_), Text{});

    window_ = std::make_unique<MainWindow>(runState_);
    if (!arguments_.isEmpty() && !arguments_.first().isEmpty())
        window_->编辑框1->setText(arguments_.first());
    connectWindow();
    window_->showCentred();

    adjustSkin(210, 0, 0, 3, 0, 0, 0, 0, 0);
    runState_.currentRow = 0;
}

void Application::connectWindow() {
    connect(window_.get(), &MainWindow::chooseFolderClicked, this, [this] { chooseSaveFolder(*window_->编辑框5); });
}

} // namespace zd
