#include "app/Application.h"

#include "app/MainWindow.h"
#include "app/Skin.h"
#include "app/WindowSettings.h"
#include "app/controls/FolderChooser.h"
#include "app/controls/InfoBox.h"
#include "app/controls/RowCountEdit.h"
#include "app/subscriptions/WindowSettingsFile.h"
#include "app/subscriptions/WindowWatch.h"
#include "core/BatchRun.h"
#include "core/BrowserProcess.h"
#include "core/KeptSettings.h"
#include "core/QtText.h"
#include "core/SavedList.h"
#include "core/TrackTable.h"
#include "core/WatchRounds.h"
#include "notice/DesktopNotice.h"
#include "text/Codec.h"
#include "text/ProxyAddress.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>

namespace zd {

std::optional<Text> pageFaultText(const PageResult& page, bool throughProxy) {
    const std::string unread = "：无法读取分类页面";
    switch (page.cause()) {
    case PageResult::Cause::none:
    case PageResult::Cause::refused:
        return std::nullopt;
    case PageResult::Cause::cutShort:
        return page.address + utf8ToCp936(unread + "（页面不完整：连接在页面传完前断开）");
    case PageResult::Cause::httpStatus:
        return page.address + utf8ToCp936(unread + "（HTTP " + std::to_string(page.httpStatus) + "）");
    case PageResult::Cause::noResponse:
        return page.address +
               utf8ToCp936(unread + (throughProxy ? "（没有回应：代理无法连接，或没有转发请求）" : "（没有回应）"));
    case PageResult::Cause::noTracks:
        return page.address + utf8ToCp936("：分类页面上没有舞曲");
    }
    return std::nullopt;
}

Application::Application(const QStringList& arguments, const QString& dataFolder, const QString& settingsFile)
    : arguments_(arguments), dataFolder_(dataFolder),
      savedList_(std::make_unique<SavedList>(QDir(dataFolder).filePath(QStringLiteral("list.json")))),
      settingsFile_(std::make_unique<WindowSettingsFile>(settingsFile.isEmpty() ? defaultSettingsFile()
                                                                                : qStringToPath(settingsFile))) {
    // The browser takes its proxy before its first page, so the kept list and
    // the settings file are read first; the file's proxy stands over the list's.
    loaded_ = savedList_->load();
    fileRead_ = settingsFile_->read();
    prepareBrowserProxy(fileRead_.settings.proxy ? *fileRead_.settings.proxy
                        : loaded_.batch          ? loaded_.batch->settings.proxy
                                                 : Text());
    run_ = std::make_unique<BatchRun>();
}

Application::~Application() {
    // Running transfers end first (cancelled, their threads joined, their
    // partial files kept), then the list is written while the window can
    // still be read, then the window goes, then the run and its browser.
    if (run_->extracting())
        QApplication::restoreOverrideCursor();
    watch_.reset();
    run_->shutdown();
    if (window_) {
        savedList_->saveNow();
        settingsFile_->writeNow();
    }
    savedList_.reset();
    window_.reset();
    run_.reset();
}

QString Application::defaultDataFolder() {
    return zd::defaultDataFolder();
}

void Application::start() {
    // The look comes first so that the window is built in it; without it the
    // program still works, only plainer.
    attachSkin(writeSkinFile(dataFolder_), Text{});

    window_ = std::make_unique<MainWindow>(*run_);
    connectWindow();
    const SavedList::Loaded loaded = std::exchange(loaded_, {});
    if (loaded.batch)
        restore(*loaded.batch);
    // An address given now goes into the box; the list stays as it was kept.
    if (!arguments_.isEmpty() && !arguments_.first().isEmpty())
        window_->编辑框1->setText(arguments_.first());
    showFileSettings();
    keepList();
    keepSettingsFile();
    if (startMinimized_)
        watch_->startHidden();
    else
        window_->showCentred();

    adjustSkin(210, 0, 0, 3, 0, 0, 0, 0, 0);
    if (loaded.readOnly)
        InfoBox::show(utf8ToCp936("本程序已在另一个窗口中打开：这里显示的是它保存的下载列表，"
                                  "本窗口的列表和设置不会保存。"));
    else if (loaded.movedAside == savedList_->path())
        InfoBox::show(utf8ToCp936("保存的下载列表无法读取，也无法移开：") + fromQString(loaded.movedAside) +
                      utf8ToCp936("。本次不会保存列表。"));
    else if (!loaded.movedAside.isEmpty())
        InfoBox::show(utf8ToCp936("保存的下载列表无法读取，已移到 ") + fromQString(loaded.movedAside) +
                      utf8ToCp936("，本次从空列表开始。"));
    // Said once: the good lines count, and the file stays as the person wrote it.
    const SettingsFileRead fileRead = std::exchange(fileRead_, {});
    if (!fileRead.clean())
        InfoBox::show(utf8ToCp936("设置文件有误：" + fileRead.firstProblem(settingsFile_->path()) +
                                  "。其余的设置照常使用；本窗口不会改写设置文件。"));
}

void Application::showFileSettings() {
    const FileSettings& file = fileRead_.settings;
    RunSettings settings = settingsOf(*window_, dataFolder_);
    applyFileSettings(file, settings, dataFolder_);
    showSettings(*window_, settings);
    takeUncontrolled(file);
    run_->setWatchdog(settings.watchdog);
    // The box shows the proxy without its password; the password box carries it to the run.
    if (file.proxy)
        if (const std::optional<ProxyAddress> proxy = parseProxyAddress(*file.proxy); proxy && !proxy->password.empty())
            window_->代理密码框->setText(toQString(proxy->password));

    watch_ = std::make_unique<WindowWatch>(*run_, *window_, *settingsFile_, dataFolder_,
                                           trayAvailable_.value_or(QSystemTrayIcon::isSystemTrayAvailable()));
    if (file.watchMinutes && WatchRounds::usableMinutes(*file.watchMinutes))
        window_->检查间隔框->setValue(*file.watchMinutes);
    watch_->setSubscriptions(file.subscriptions);
    // The command line's --subscribe, or a person's editor, may change the file meanwhile.
    connect(
        settingsFile_.get(), &WindowSettingsFile::changed, watch_.get(),
        [watch = watch_.get()](const SettingsFileRead& read) { watch->setSubscriptions(read.settings.subscriptions); });
    // The settings no control shows are the file's to change, at any time.
    connect(settingsFile_.get(), &WindowSettingsFile::changed, this,
            [this](const SettingsFileRead& read) { takeUncontrolled(read.settings); });
    if (file.autoCheck)
        window_->自动检查框->setChecked(*file.autoCheck);
}

void Application::takeUncontrolled(const FileSettings& file) {
    RunSettings fromFile;
    applyFileSettings(file, fromFile, dataFolder_);
    takeUncontrolledSettings(fromFile, uncontrolled_);
    // The list writes the keys it has heard as the file says, also those of an earlier run.
    if (auto* table = qobject_cast<TrackTable*>(run_->listModel()))
        table->setKeyNotation(uncontrolled_.keyNotation);
}

void Application::keepSettingsFile() {
    MainWindow* window = window_.get();
    WindowSettingsFile* file = settingsFile_.get();
    file->setSource([this, window](FileSettings& fileSettings) {
        RunSettings settings = settingsOf(*window, dataFolder_);
        takeUncontrolledSettings(uncontrolled_, settings);
        // The password typed in the box is never written; one the file holds stays while the proxy is the same.
        settings.proxy = proxyWithoutPassword(settings.proxy);
        const std::optional<Text> before = fileSettings.proxy;
        takeWindowSettings(settings, window->记录已下载框->isChecked(), fileSettings);
        if (before && proxyWithoutPassword(*before) == settings.proxy)
            fileSettings.proxy = before;
        fileSettings.autoCheck = window->自动检查框->isChecked();
        fileSettings.watchMinutes = window->检查间隔框->value();
    });
    const auto later = [file] { file->scheduleWrite(); };
    for (QLineEdit* edit : {window->编辑框2, window->编辑框3, window->编辑框5, window->代理框, window->限速框})
        connect(edit, &QLineEdit::textChanged, file, later);
    for (QCheckBox* box : {window->选择框1, window->跳过已下载框, window->下完立即下一首框, window->记录已下载框,
                           window->生成播放列表框, window->写入标签框, window->分析节拍调性框, window->自动检查框})
        connect(box, &QCheckBox::toggled, file, later);
    for (QSpinBox* box : {window->同时下载框, window->检查间隔框})
        connect(box, &QSpinBox::valueChanged, file, later);
}

void Application::restore(const SavedBatch& batch) {
    window_->编辑框1->setText(toQString(batch.address));
    showSettings(*window_, batch.settings);
    run_->setWatchdog(batch.settings.watchdog);
    std::vector<TrackRecord> rows;
    rows.reserve(batch.rows.size());
    for (const SharedRecord& row : batch.rows)
        rows.push_back(*row);
    run_->restoreRows(std::move(rows), batch.currentRow);
}

SavedBatch Application::currentBatch() const {
    SavedBatch batch;
    batch.address = fromQString(window_->编辑框1->text());
    batch.settings = settingsOf(*window_, dataFolder_);
    batch.currentRow = run_->currentRow();
    batch.rows = run_->tracks().records(); // shared, not copied: a long list is read in a moment
    return batch;
}

void Application::keepList() {
    SavedList* list = savedList_.get();
    MainWindow* window = window_.get();
    list->setSource([this] { return currentBatch(); });
    const auto later = [list] { list->scheduleSave(); };
    // Row states and the rows themselves; progress alone is not worth a write.
    const TrackTable* tracks = &run_->tracks();
    connect(tracks, &TrackTable::dataChanged, list, [list](const QModelIndex& topLeft) {
        if (topLeft.column() != TrackTable::progressColumn)
            list->scheduleSave();
    });
    connect(tracks, &TrackTable::rowsInserted, list, later);
    connect(tracks, &TrackTable::rowsRemoved, list, later);
    // A list emptied (删除全部, a new extraction) is kept at once.
    connect(tracks, &TrackTable::modelReset, list, &SavedList::saveSoon);
    connect(run_.get(), &BatchRun::rowStarted, list, later);
    for (QLineEdit* edit :
         {window->编辑框1, window->编辑框2, window->编辑框3, window->编辑框5, window->代理框, window->限速框})
        connect(edit, &QLineEdit::textChanged, list, later);
    for (QCheckBox* box : {window->选择框1, window->跳过已下载框, window->下完立即下一首框, window->记录已下载框,
                           window->生成播放列表框, window->写入标签框, window->分析节拍调性框})
        connect(box, &QCheckBox::toggled, list, later);
    connect(window->同时下载框, &QSpinBox::valueChanged, list, later);
}

bool Application::watchRound() const {
    return watch_ && watch_->inRound();
}

void Application::extractClicked() {
    // The pages are fetched off the UI thread: the window stays alive, and a
    // second click meanwhile does nothing.
    if (!run_->extracting())
        run_->extractInBackground(fromQString(window_->编辑框1->text()));
}

void Application::connectWindow() {
    MainWindow* window = window_.get();
    BatchRun* run = run_.get();
    // The run reads the controls whenever it needs a setting; a watch's round
    // adds what every watch asks (a record, the rounds' playlist).
    run->setSettingsSource([this, window, folder = dataFolder_] {
        RunSettings settings = settingsOf(*window, folder);
        takeUncontrolledSettings(uncontrolled_, settings);
        if (watchRound())
            WatchRounds::prepareSettings(settings, folder);
        return settings;
    });

    connect(window, &MainWindow::chooseFolderClicked, this, [window] { chooseSaveFolder(*window->编辑框5); });
    connect(window, &MainWindow::extractClicked, this, &Application::extractClicked);
    connect(window, &MainWindow::startClicked, run, &BatchRun::start);
    connect(window, &MainWindow::stopClicked, run, &BatchRun::stop);
    connect(window, &MainWindow::watchdogClicked, run, &BatchRun::setWatchdog);
    // The browser keeps the proxy it started with; the box says so while the field names another.
    connect(window->代理框, &QLineEdit::textChanged, window,
            [window, run] { window->代理说明->setText(toQString(browserProxyNotice(run->currentSettings().proxy))); });

    // A watch's round sends one note of its own for the whole round.
    connect(run, &BatchRun::runEnded, this, [this](const RunSummary& summary) {
        if (!watchRound())
            notifyRunEnded(summary);
    });
    // The box is modal: the run goes on once it is dismissed. In a watch's
    // round nobody may be there to dismiss it (a site down would pile up
    // boxes): the words go to the line under the buttons.
    connect(run, &BatchRun::message, this, [this](const Text& text) {
        if (watchRound())
            window_->标签7->setText(toQString(text));
        else
            InfoBox::show(text);
    });
    // A page that could not be read, or lists no track, is said in a box of its own.
    connect(run, &BatchRun::extracted, this, [this, run](const std::vector<PageResult>& pages) {
        const bool throughProxy = !run->currentSettings().proxy.empty();
        for (const PageResult& page : pages)
            if (const std::optional<Text> words = pageFaultText(page, throughProxy)) {
                if (watchRound())
                    window_->标签7->setText(toQString(*words));
                else
                    InfoBox::show(*words);
            }
    });
    connect(run, &BatchRun::runningChanged, window, [window](bool running) { window->按钮1->setEnabled(!running); });
    connect(run, &BatchRun::extractionRunning, window, [window](bool running) {
        window->按钮2->setEnabled(!running);
        if (running)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    connect(run, &BatchRun::rowStarted, window, [window](qint64, const Text& name) {
        window->标签7->setText(QStringLiteral("当前正在下载舞曲(名称)：") + toQString(name));
    });
    // A retry, a fresh link, a file already there, a failure's cause: in plain words under the buttons.
    connect(run, &BatchRun::rowNoted, window, [window, run](qint64 rowId, const RowNote& note) {
        const int row = run->tracks().rowOfId(rowId);
        const Text name = run->tracks().cellText(row, TrackTable::nameColumn);
        window->标签7->setText(toQString(name + utf8ToCp936("：") + note.text));
    });
    connect(run, &BatchRun::progressed, window, [window](qint64, const ProgressView& view) {
        if (view.position)
            window->进度条1->setValue(*view.position);
        window->透明标签8->setText(toQString(view.label));
    });
}

} // namespace zd
