#include "core/RunSettings.h"

#include <QStandardPaths>

namespace zd {

QString defaultSaveFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/Music");
    return music + QStringLiteral("/DJ/");
}

DownloadJob downloadJobFor(const TrackRecord& record, const Text& mediaUrl, const RunSettings& settings) {
    DownloadJob job;
    job.mediaUrl = mediaUrl;
    job.referer = record.siteRoot;
    job.trackName = record.name;
    job.fileName = record.fileName;
    job.folder = settings.saveFolder;
    job.proxy = settings.proxy;
    job.skipExisting = settings.skipExisting;
    job.known = MediaIdentity{record.total, record.validator};
    return job;
}

} // namespace zd
