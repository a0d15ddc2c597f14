/*
 * Converts code-page-936 Text to and from QString through UTF-16, and paths to and from QString
 * through Qt's file-name encoding.
 */
#include "core/QtText.h"

#include "text/Codec.h"

#include <QFile>

namespace zd {

QString toQString(const Text& text) {
    const std::u16string wide = cp936ToUtf16(text);
    // The size counts UTF-16 units, so a character beyond the basic plane takes two QChars.
    return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

Text fromQString(const QString& text) {
    // text.size() counts the same UTF-16 units that utf16() points to.
    return utf16ToCp936(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

QString pathToQString(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

std::filesystem::path qStringToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace zd
