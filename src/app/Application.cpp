#include "app/Application.h"

#include "app/FolderChooser.h"
#include "app/InfoBox.h"
#include "app/MainWindow.h"
#include "app/RowCountEdit.h"
#include "app/Skin.h"
#include "app/WindowSettings.h"
#include "core/BatchRun.h"
#include "core/BrowserProcess.h"
#include "core/KeptSettings.h"
#include "core/QtText.h"
#include "core/SavedList.h"
#include "notice/DesktopNotice.h"
#include "text/Codec.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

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

Application::Application(const QStringList& arguments, const QString& dataFolder)
    : arguments_(arguments), dataFolder_(dataFolder),
      savedList_(std::make_unique<SavedList>(QDir(dataFolder).filePath(QStringLiteral("list.json")))) {
    // The browser takes its proxy before its first page, so the kept list is read first.
    loaded_ = savedList_->load();
    prepareBrowserProxy(loaded_.batch ? loaded_.batch->settings.proxy : Text());
    run_ = std::make_unique<BatchRun>();
}

Application::~Application() {
    // Running transfers end first (cancelled, their threads joined, their
    // partial files kept), then the list is written while the window can
    // still be read, then the window goes, then the run and its browser.
    if (run_->extracting())
        QApplication::restoreOverrideCursor();
    run_->shutdown();
    if (window_)
        savedList_->saveNow();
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
    keepList();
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
                           window->生成播放列表框, window->写入标签框})
        connect(box, &QCheckBox::toggled, list, later);
    connect(window->同时下载框, &QSpinBox::valueChanged, list, later);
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
    // The run reads the controls whenever it needs a setting.
    run->setSettingsSource([window, folder = dataFolder_] { return settingsOf(*window, folder); });

    connect(window, &MainWindow::chooseFolderClicked, this, [window] { chooseSaveFolder(*window->编辑框5); });
    connect(window, &MainWindow::extractClicked, this, &Application::extractClicked);
    connect(window, &MainWindow::startClicked, run, &BatchRun::start);
    connect(window, &MainWindow::stopClicked, run, &BatchRun::stop);
    connect(window, &MainWindow::watchdogClicked, run, &BatchRun::setWatchdog);
    // The browser keeps the proxy it started with; the box says so while the field names another.
    connect(window->代理框, &QLineEdit::textChanged, window,
            [window, run] { window->代理说明->setText(toQString(browserProxyNotice(run->currentSettings().proxy))); });

    connect(run, &BatchRun::runEnded, this, [](const RunSummary& summary) { notifyRunEnded(summary); });
    // The box is modal: the run goes on once it is dismissed.
    connect(run, &BatchRun::message, this, [](const Text& text) { InfoBox::show(text); });
    // A page that could not be read, or lists no track, is said in a box of its own.
    connect(run, &BatchRun::extracted, this, [run](const std::vector<PageResult>& pages) {
        const bool throughProxy = !run->currentSettings().proxy.empty();
        for (const PageResult& page : pages)
            if (const std::optional<Text> words = pageFaultText(page, throughProxy))
                InfoBox::show(*words);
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
