#pragma once
// Texts live as code-page-936 bytes everywhere except inside Qt widgets; these
// two calls are the only crossing between the two.

#include "text/Text.h"

#include <QString>

namespace zd {

QString toQString(const Text& text);
// Characters that code page 936 cannot hold become '?'.
Text fromQString(const QString& text);

} // namespace zd
