#pragma once
// The window face: builds the run core and the main window at start, wires
// the window's controls to the core and the core's signals to the window, and
// takes both apart at exit.

#include "core/RunOutcome.h"
#include "core/SavedList.h"
#include "text/Text.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zd {

class BatchRun;
class MainWindow;
class SavedList;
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
    // skin file and the list kept between sessions.
    Application(const QStringList& arguments, const QString& dataFolder);
    ~Application() override;

    // Applies the look, creates the main window, puts back the list of the
    // previous session, and shows the window.
    void start();

    // The per-user data folder of the program.
    static QString defaultDataFolder();

    MainWindow* window() const { return window_.get(); }
    BatchRun* batchRun() const { return run_.get(); }

    SavedList* savedList() const { return savedList_.get(); }

private:
    void connectWindow();
    void keepList();
    void restore(const SavedBatch& batch);
    SavedBatch currentBatch() const;
    void extractClicked();

    QStringList arguments_;
    QString dataFolder_;
    std::unique_ptr<BatchRun> run_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<SavedList> savedList_;
    SavedList::Loaded loaded_; // the kept list, read before the run was made, until start restores it
};

} // namespace zd
