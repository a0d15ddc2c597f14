#pragma once
// Builds the program at start and takes it apart at exit: the look, the main
// window, the run state and the wiring of the window's events.

#include "app/RunState.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace zd {

class DownloadRun;
class MainWindow;

class Application : public QObject {
    Q_OBJECT
public:
    // arguments: the command line without the program's name; its first
    // entry, when given, is a category page address. dataFolder receives the
    // skin file.
    Application(const QStringList& arguments, const QString& dataFolder);
    ~Application() override;

    // Applies the look, creates and shows the main window.
    void start();

    // The per-user data folder of the program.
    static QString defaultDataFolder();

    MainWindow* window() const { return window_.get(); }
    DownloadRun* downloadRun() const { return downloadRun_.get(); }
    RunState& runState() { return runState_; }

private:
    void connectWindow();

    QStringList arguments_;
    QString dataFolder_;
    RunState runState_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<DownloadRun> downloadRun_;
};

} // namespace zd
