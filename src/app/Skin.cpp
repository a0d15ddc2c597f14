#include "app/Skin.h"

#include <QApplication>
#include <QDir>
#include <QFile>

// Resources of a static library are registered only when something asks for them.
static void registerSkinResource() {
    Q_INIT_RESOURCE(skin);
}

namespace zd {
namespace {

const QString carriedSheet = QStringLiteral(":/skin/win8.qss");
const QString sheetFileName = QStringLiteral("win8.qss");

} // namespace

QString writeSkinFile(const QString& folder) {
    registerSkinResource();
    const QString path = QDir(folder).filePath(sheetFileName);
    QFile carried(carriedSheet);
    if (QDir().mkpath(folder) && carried.open(QIODevice::ReadOnly)) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(carried.readAll());
    }
    // A path, kept as Qt holds it: the data folder may have a name code page 936 cannot spell.
    return path;
}

bool attachSkin(const QString& skinFile, const Text& /*password*/) {
    QFile sheet(skinFile);
    if (skinFile.isEmpty() || !sheet.open(QIODevice::ReadOnly))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}

void adjustSkin(int, int, int, int, int, int, int, int, int) {}

} // namespace zd
