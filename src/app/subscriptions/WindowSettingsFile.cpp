#include "app/subscriptions/WindowSettingsFile.h"

#include "core/QtText.h"

#include <QDir>
#include <QFileInfo>

namespace zd {

WindowSettingsFile::WindowSettingsFile(std::filesystem::path file, QObject* parent)
    : QObject(parent), file_(std::move(file)) {
    writeDelay_.setSingleShot(true);
    writeDelay_.setInterval(1000);
    connect(&writeDelay_, &QTimer::timeout, this, &WindowSettingsFile::writeNow);
    readDelay_.setSingleShot(true);
    readDelay_.setInterval(200);
    connect(&readDelay_, &QTimer::timeout, this, [this] {
        rewatch();
        emit changed(readSettingsFile(file_));
    });
    // The file itself, and its folder: an edit that replaces the file (as
    // every program that writes it does) ends the watch on the old one.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { readDelay_.start(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { readDelay_.start(); });
}

SettingsFileRead WindowSettingsFile::read() {
    SettingsFileRead read = readSettingsFile(file_);
    writable_ = read.clean();
    rewatch();
    return read;
}

void WindowSettingsFile::rewatch() {
    const QString file = pathToQString(file_);
    const QString folder = QFileInfo(file).absolutePath();
    if (!watcher_.files().contains(file) && QFileInfo::exists(file))
        watcher_.addPath(file);
    if (!watcher_.directories().contains(folder) && QFileInfo(folder).isDir())
        watcher_.addPath(folder);
}

void WindowSettingsFile::scheduleWrite() {
    if (!writable_)
        return;
    pending_ = true;
    writeDelay_.start();
}

void WindowSettingsFile::writeNow() {
    if (!pending_ || !fill_)
        return;
    pending_ = false;
    writeDelay_.stop();
    edit([this](FileSettings& file) {
        const std::string before = settingsFileText(file);
        fill_(file);
        // Unchanged: the file (and its comments' order) stays as it is.
        return settingsFileText(file) != before;
    });
}

std::optional<std::string> WindowSettingsFile::edit(const std::function<bool(FileSettings& file)>& change) {
    if (!writable_)
        return std::string("the file holds a line the program cannot take");
    bool changed = false;
    std::optional<std::string> failure = editSettingsFile(file_, [&](FileSettings& file) {
        changed = change(file);
        return changed;
    });
    rewatch();
    // A change that asked for nothing is no failure.
    return changed ? failure : std::nullopt;
}

} // namespace zd
