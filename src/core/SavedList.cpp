#include "core/SavedList.h"

#include "core/KeptSettings.h"
#include "core/QtText.h"
#include "download/AtomicFile.h"
#include "text/ProxyAddress.h"
#include "text/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd {
namespace {

constexpr int formatVersion = 1;
constexpr int writeDelayMs = 1000;

// The values a list holds for the row states: the words the list showed when
// the format was made, kept as they are so that older and newer versions read
// each other's lists.
struct SavedState {
    RowState state;
    const char* value; // UTF-8
};
constexpr SavedState savedStates[] = {
    {RowState::waiting, "等待下载"}, {RowState::downloading, "正在下载"},  {RowState::complete, "下载完成"},
    {RowState::failed, "下载错误"},  {RowState::handedOff, "已交给aria2"},
};

QString savedStateValue(RowState state) {
    for (const SavedState& saved : savedStates)
        if (saved.state == state)
            return QString::fromUtf8(saved.value);
    return {};
}

// A value of no known state reads as waiting, and so does a hand-off: only the
// command line hands rows to aria2, and a kept list is never handed off.
RowState savedRowState(const std::optional<Text>& value) {
    if (!value)
        return RowState::waiting;
    const QString read = toQString(*value);
    for (const SavedState& saved : savedStates)
        if (saved.state != RowState::handedOff && read == QString::fromUtf8(saved.value))
            return saved.state;
    return RowState::waiting;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes) {
    return replaceFileAtomically(QFile::encodeName(path).toStdString(),
                                 std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) == 0;
}

QByteArray savedBatchJson(const SavedBatch& batch) {
    QJsonArray rows;
    for (const SharedRecord& shared : batch.rows) {
        const TrackRecord& record = *shared;
        QJsonObject row{
            {QStringLiteral("number"), toQString(record.number)},
            {QStringLiteral("name"), toQString(record.name)},
            {QStringLiteral("link"), toQString(record.link)},
            {QStringLiteral("state"), savedStateValue(record.state)},
            {QStringLiteral("siteRoot"), toQString(record.siteRoot)},
            {QStringLiteral("total"), static_cast<double>(record.total)},
            {QStringLiteral("validator"), toQString(record.validator)},
            {QStringLiteral("fileName"), toQString(record.fileName)},
        };
        // Rows listed before albums were kept have none, and are written as they were.
        if (!record.album.empty())
            row.insert(QStringLiteral("album"), toQString(record.album));
        rows.append(row);
    }
    QJsonObject root{
        {QStringLiteral("version"), formatVersion},
        {QStringLiteral("address"), toQString(batch.address)},
        {QStringLiteral("currentRow"), batch.currentRow},
        {QStringLiteral("rows"), rows},
    };
    writeKeptSettings(batch.settings, root);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<SavedBatch> parseSavedBatch(const QByteArray& json, QString* error) {
    const auto refuse = [error](const QString& why) -> std::optional<SavedBatch> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(parseError.errorString());
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QStringLiteral("version")).toInt() != formatVersion)
        return refuse(QStringLiteral("not a list of this program"));
    std::optional<Text> address;
    std::optional<RunSettings> settings = readKeptSettings(root);
    if (!readKeptText(root, "address", address) || !settings || !root.value(QStringLiteral("rows")).isArray())
        return refuse(QStringLiteral("a field has the wrong type"));
    SavedBatch batch;
    batch.address = address.value_or(Text());
    batch.settings = std::move(*settings);
    for (const QJsonValue& value : root.value(QStringLiteral("rows")).toArray()) {
        if (!value.isObject())
            return refuse(QStringLiteral("a row is not an object"));
        const QJsonObject row = value.toObject();
        std::optional<Text> number, name, link, state, siteRoot, validator, fileName, album;
        if (!readKeptText(row, "number", number) || !readKeptText(row, "name", name) ||
            !readKeptText(row, "link", link) || !readKeptText(row, "state", state) ||
            !readKeptText(row, "siteRoot", siteRoot) || !readKeptText(row, "validator", validator) ||
            !readKeptText(row, "fileName", fileName) || !readKeptText(row, "album", album))
            return refuse(QStringLiteral("a row field has the wrong type"));
        TrackRecord record;
        record.number = number.value_or(Text());
        record.name = name.value_or(Text());
        record.link = link.value_or(Text());
        record.state = savedRowState(state);
        record.siteRoot = siteRoot.value_or(Text());
        // A size that is no whole number of bytes is taken as unknown: the next reply tells it again.
        record.total = wholeNumberToInt64(row.value(QStringLiteral("total")).toDouble(0)).value_or(0);
        record.validator = validator.value_or(Text());
        // The table checks it when the row goes back into the list.
        record.fileName = fileName.value_or(Text());
        record.album = album.value_or(Text());
        batch.rows.push_back(std::make_shared<const TrackRecord>(std::move(record)));
    }
    const int current = root.value(QStringLiteral("currentRow")).toInt(0);
    batch.currentRow = std::clamp(current, 0, static_cast<int>(batch.rows.size()));
    return batch;
}

SavedList::SavedList(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    saveDelay_.setSingleShot(true);
    saveDelay_.setInterval(writeDelayMs);
    connect(&saveDelay_, &QTimer::timeout, this, &SavedList::saveSoon);
}

SavedList::~SavedList() {
    if (saveDelay_.isActive())
        saveSoon();
    snapshots_.close();
    if (writer_.joinable())
        writer_.join(); // after it has written what was queued
    if (lockFd_ >= 0)
        ::close(lockFd_); // the list is free for the next window
}

bool SavedList::claim() {
    if (lockFd_ >= 0)
        return true;
    // The lock lives on a file of its own: the list itself is replaced by every write.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const int fd = ::open(QFile::encodeName(path_ + QStringLiteral(".lock")).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Where no lock can be made, the list is kept as it always was.
    if (fd < 0)
        return true;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return false;
        }
        break;
    }
    lockFd_ = fd;
    return true;
}

SavedList::Loaded SavedList::load() {
    Loaded loaded;
    loaded.readOnly = !claim();
    loaded_ = !loaded.readOnly;
    QFile file(path_);
    if (!file.exists())
        return loaded;
    QString error;
    if (file.open(QIODevice::ReadOnly)) {
        loaded.batch = parseSavedBatch(file.readAll(), &error);
        file.close();
    }
    // The window's record lies beside its list.
    if (loaded.batch && !loaded.batch->settings.downloadRecord.empty())
        loaded.batch->settings.downloadRecord = keptRecordPath(QFileInfo(path_).dir().path());
    // Another window's list is not this one's to move aside either.
    if (loaded.batch || loaded.readOnly)
        return loaded;
    // Kept for the user to look at; a new list starts beside it.
    const QString aside = path_ + QStringLiteral(".bad");
    QFile::remove(aside);
    if (QFile::rename(path_, aside)) {
        loaded.movedAside = aside;
    } else {
        // It could not be moved: it is left alone, and not written over either.
        loaded_ = false;
        loaded.movedAside = path_;
    }
    return loaded;
}

void SavedList::scheduleSave() {
    if (loaded_ && !saveDelay_.isActive())
        saveDelay_.start();
}

std::optional<SavedList::Snapshot> SavedList::takeSnapshot() {
    saveDelay_.stop();
    if (!loaded_ || !source_)
        return std::nullopt;
    return Snapshot{++taken_, source_()};
}

void SavedList::saveSoon() {
    std::optional<Snapshot> snapshot = takeSnapshot();
    if (!snapshot)
        return;
    queued_ = snapshot->sequence;
    snapshots_.push(std::move(*snapshot));
    if (!writer_.joinable())
        writer_ = std::thread([this] { writerLoop(); });
}

bool SavedList::saveNow() {
    const std::optional<Snapshot> snapshot = takeSnapshot();
    return snapshot && write(*snapshot);
}

void SavedList::flush() {
    std::unique_lock lock(fileMutex_);
    written_.wait(lock, [this] { return handled_ >= queued_; });
}

bool SavedList::write(const Snapshot& snapshot) {
    const QByteArray json = savedBatchJson(snapshot.batch);
    std::lock_guard lock(fileMutex_);
    // A later batch may be there already.
    bool written = snapshot.sequence < onDisk_;
    if (!written) {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        written = writeFileAtomically(path_, json);
        if (written)
            onDisk_ = snapshot.sequence;
    }
    // Written or not, flush waits no longer for it.
    handled_ = std::max(handled_, snapshot.sequence);
    written_.notify_all();
    return written;
}

void SavedList::writerLoop() {
    while (std::optional<Snapshot> snapshot = snapshots_.waitPop()) {
        // An older one still waiting is not worth writing: the latest goes.
        for (Snapshot& later : snapshots_.drain())
            snapshot = std::move(later);
        write(*snapshot);
    }
}

} // namespace zd
