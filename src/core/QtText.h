#pragma once
// Texts live as code-page-936 bytes everywhere except inside Qt widgets; these
// two calls are the only crossing between the two. Paths cross apart: they are
// the file system's names, which Qt encodes and decodes itself (QFile), and
// never pass through the code page.

#include "text/Text.h"

#include <QString>

#include <filesystem>

namespace zd {

QString toQString(const Text& text);
// Characters that code page 936 cannot hold become '?'.
Text fromQString(const QString& text);
// A path is no text of the site: it is shown with pathToQString, never read as code page 936.
QString toQString(const std::filesystem::path&) = delete;

// A path as Qt and a person read it; bytes that are no character of the file
// system's encoding are shown as U+FFFD.
QString pathToQString(const std::filesystem::path& path);
// The file system's name of a path Qt holds, or a person typed.
std::filesystem::path qStringToPath(const QString& path);

} // namespace zd
