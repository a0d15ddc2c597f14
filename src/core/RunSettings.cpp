#include "core/RunSettings.h"

#include <QStandardPaths>

namespace zd {

QString defaultSaveFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/Music");
    return music + QStringLiteral("/DJ/");
}

} // namespace zd
