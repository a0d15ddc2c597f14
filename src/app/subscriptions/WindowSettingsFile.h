#pragma once
// The window's side of the settings file: read at start, written with the
// window's own settings a moment after they change (one edit under the file's
// lock, so that a --subscribe meanwhile is kept), and watched, so that the
// subscriptions another program adds show here. A file with a line the program
// cannot take is never written from here.

#include "core/SettingsFile.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zd {

class WindowSettingsFile : public QObject {
    Q_OBJECT
public:
    explicit WindowSettingsFile(std::filesystem::path file, QObject* parent = nullptr);

    const std::filesystem::path& path() const { return file_; }

    // Reads the file and starts watching it; a faulty file is not written from then on.
    SettingsFileRead read();
    bool writable() const { return writable_; }

    // What the window writes: fill puts the window's settings into what the file gives.
    void setSource(std::function<void(FileSettings& file)> fill) { fill_ = std::move(fill); }
    // A setting changed: the file is written within about a second.
    void scheduleWrite();
    // Writes what is pending now (at exit).
    void writeNow();
    // One edit of the file now (a subscription added or removed): nothing when
    // done, otherwise why not (UTF-8).
    std::optional<std::string> edit(const std::function<bool(FileSettings& file)>& change);

signals:
    // The file changed on disk (this window's writes included), read anew.
    void changed(const zd::SettingsFileRead& read);

private:
    void rewatch();

    std::filesystem::path file_;
    std::function<void(FileSettings&)> fill_;
    bool writable_ = true;
    bool pending_ = false; // a change not written yet
    QTimer writeDelay_;
    QTimer readDelay_; // a change is often several events: the file is read once they settle
    QFileSystemWatcher watcher_;
};

} // namespace zd
