#include "app/Application.h"

#include "app/FolderChooser.h"
#include "app/InfoBox.h"
#include "app/MainWindow.h"
#include "app/RowCountEdit.h"
#include "app/Skin.h"
#include "core/BatchRun.h"
#include "core/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

namespace zd {

Application::Application(const QStringList& arguments, const QString& dataFolder)
    : arguments_(arguments), dataFolder_(dataFolder), run_(std::make_unique<BatchRun>()) {}

Application::~Application() {
    // Running transfers end first (cancelled, their threads joined, no partial
    // file left), then the window, then the run and its browser.
    run_->shutdown();
    window_.reset();
    run_.reset();
}

QString Application::defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

RunState& Application::runState() {
    return run_->runState();
}

void Application::start() {
    // The look comes first so that the window is built in it; without it the
    // program still works, only plainer.
    attachSkin(writeSkinFile(dataFolder_), Text{});

    window_ = std::make_unique<MainWindow>(*run_);
    if (!arguments_.isEmpty() && !arguments_.first().isEmpty())
        window_->编辑框1->setText(arguments_.first());
    connectWindow();
    window_->showCentred();

    adjustSkin(210, 0, 0, 3, 0, 0, 0, 0, 0);
    run_->runState().currentRow = 0;
}

void Application::extractClicked() {
    // The window does not respond while the page is fetched.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    run_->extract(fromQString(window_->编辑框1->text()));
    QApplication::restoreOverrideCursor();
}

void Application::connectWindow() {
    MainWindow* window = window_.get();
    BatchRun* run = run_.get();
    // The run reads the controls whenever it needs a setting.
    run->setSettingsSource([window] {
        RunSettings settings;
        settings.saveFolder = fromQString(window->编辑框5->text());
        settings.intervalSeconds = fromQString(window->编辑框2->text());
        settings.watchdog = window->选择框1->isChecked();
        settings.watchdogSeconds = fromQString(window->编辑框3->text());
        settings.rowCountText = fromQString(window->编辑框4->text());
        settings.markers.linkBefore = fromQString(window->链接前->text());
        settings.markers.linkAfter = fromQString(window->链接后->text());
        settings.markers.nameBefore = fromQString(window->名字前->text());
        settings.markers.nameAfter = fromQString(window->名字后->text());
        return settings;
    });

    connect(window, &MainWindow::chooseFolderClicked, this, [window] { chooseSaveFolder(*window->编辑框5); });
    connect(window, &MainWindow::extractClicked, this, &Application::extractClicked);
    connect(window, &MainWindow::startClicked, run, &BatchRun::start);
    connect(window, &MainWindow::stopClicked, run, &BatchRun::stop);
    connect(window, &MainWindow::watchdogClicked, run, &BatchRun::setWatchdog);

    // The box is modal: the run goes on once it is dismissed.
    connect(run, &BatchRun::message, this, [](const Text& text) { InfoBox::show(text); });
    connect(run, &BatchRun::runningChanged, window, [window](bool running) { window->按钮1->setEnabled(!running); });
    connect(run, &BatchRun::rowStarted, window, [window](qint64, const Text& name) {
        window->标签7->setText(QStringLiteral("当前正在下载舞曲(名称)：") + toQString(name));
    });
    connect(run, &BatchRun::progressed, window, [window](qint64, const ProgressView& view) {
        if (view.position)
            window->进度条1->setValue(*view.position);
        window->透明标签8->setText(toQString(view.label));
    });
}

} // namespace zd
