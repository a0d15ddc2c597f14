#include "app/Application.h"

#include "app/DownloadRun.h"
#include "app/FolderChooser.h"
#include "app/MainWindow.h"
#include "app/PeriodTimer.h"
#include "app/Skin.h"
#include "app/TrackExtraction.h"

#include <QLineEdit>
#include <QStandardPaths>

namespace zd {

Application::Application(const QStringList& arguments, const QString& dataFolder)
    : arguments_(arguments), dataFolder_(dataFolder) {}

Application::~Application() {
    // Running transfers end first (cancelled, their threads joined, no partial
    // file left), then the window and its browser go.
    downloadRun_.reset();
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
    downloadRun_ = std::make_unique<DownloadRun>(*window_, runState_);
    if (!arguments_.isEmpty() && !arguments_.first().isEmpty())
        window_->编辑框1->setText(arguments_.first());
    connectWindow();
    window_->showCentred();

    adjustSkin(210, 0, 0, 3, 0, 0, 0, 0, 0);
    runState_.currentRow = 0;
}

void Application::connectWindow() {
    MainWindow* window = window_.get();
    DownloadRun* run = downloadRun_.get();
    connect(window, &MainWindow::chooseFolderClicked, this, [window] { chooseSaveFolder(*window->编辑框5); });
    connect(window, &MainWindow::extractClicked, this,
            [this, window, run] { run->setSiteRoot(extractTracksIntoWindow(*window, runState_)); });
    connect(window, &MainWindow::startClicked, run, &DownloadRun::onStartClicked);
    connect(window, &MainWindow::stopClicked, run, &DownloadRun::onStopClicked);
    connect(window, &MainWindow::watchdogClicked, run, &DownloadRun::onWatchdogClicked);
    connect(window->时钟3, &PeriodTimer::fired, run, &DownloadRun::onSchedulerTick);
    connect(window->时钟5, &PeriodTimer::fired, run, &DownloadRun::onWatchdogTick);
    connect(window->苇歌时钟, &PeriodTimer::fired, run, &DownloadRun::onPollTick);
}

} // namespace zd
