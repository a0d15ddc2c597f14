#include "core/QtText.h"

#include "text/Codec.h"

namespace zd {

QString toQString(const Text& text) {
    const std::u16string wide = cp936ToUtf16(text);
    return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

Text fromQString(const QString& text) {
    return utf16ToCp936(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

} // namespace zd
