#pragma once
// The window face: builds the run core and the main window at start, wires
// the window's controls to the core and the core's signals to the window, and
// takes both apart at exit.

#include "core/RunOutcome.h"
#include "core/SavedList.h"
#include "text/Text.h"

#include "core/SettingsFile.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zd {

class BatchRun;
class MainWindow;
class SavedList;
class WindowSettingsFile;
class WindowWatch;
struct SavedBatch;

// What the window says of a category page that gave no tracks because it
// could not be read or lists none, through a proxy or not; nothing for a page
// that was read, or refused (the run has said why).
std::optional<Text> pageFaultText(const PageResult& page, bool throughProxy);

class Application : public QObject {
    Q_OBJECT
public:
    // arguments: the command line without the program's name; its first
    // entry, when given, is a category page address. dataFolder receives the
    // skin file and the list kept between sessions. settingsFile: the settings
    // file both faces read (--config); empty for defaultSettingsFile().
    Application(const QStringList& arguments, const QString& dataFolder, const QString& settingsFile = {});
    ~Application() override;

    // Before start: the window starts hidden in the tray (--minimized), or
    // minimised where the desktop has no tray.
    void setStartMinimized(bool minimized) { startMinimized_ = minimized; }
    // Before start: whether the desktop shows tray icons; by default
    // QSystemTrayIcon::isSystemTrayAvailable() (tests decide it).
    void setTrayAvailable(bool available) { trayAvailable_ = available; }

    // Applies the look, creates the main window, puts back the list of the
    // previous session with the settings file's settings over its own, and
    // shows the window.
    void start();

    // The per-user data folder of the program.
    static QString defaultDataFolder();

    MainWindow* window() const { return window_.get(); }
    BatchRun* batchRun() const { return run_.get(); }

    SavedList* savedList() const { return savedList_.get(); }
    WindowSettingsFile* settingsFile() const { return settingsFile_.get(); }
    WindowWatch* watch() const { return watch_.get(); }

private:
    void connectWindow();
    void keepList();
    void keepSettingsFile();
    // The settings file's settings over the window's, and its subscriptions and watch.
    void showFileSettings();
    // The settings no control shows, as file gives them (the analysis's tempo range and key notation,
    // leaving duplicates out of the playlist): every run of the window takes them.
    void takeUncontrolled(const FileSettings& file);
    void restore(const SavedBatch& batch);
    SavedBatch currentBatch() const;
    void extractClicked();
    // A round of the window's watch is under way: messages go to the status line.
    bool watchRound() const;

    QStringList arguments_;
    QString dataFolder_;
    std::unique_ptr<BatchRun> run_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<SavedList> savedList_;
    SavedList::Loaded loaded_; // the kept list, read before the run was made, until start restores it
    std::unique_ptr<WindowSettingsFile> settingsFile_;
    SettingsFileRead fileRead_; // read before the run was made (its proxy), until start shows it
    RunSettings uncontrolled_;  // what the settings file gives that no control shows (takeUncontrolledSettings)
    std::unique_ptr<WindowWatch> watch_;
    bool startMinimized_ = false;
    std::optional<bool> trayAvailable_;
};

} // namespace zd
