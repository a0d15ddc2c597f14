#pragma once
// The file a track is saved as. A track name comes from a web page, so it is
// made into exactly one safe path component inside the save folder.

#include "text/Text.h"

#include <filesystem>
#include <functional>

namespace zd {

inline const Text mediaFileExtension = ".mp4";

// Longest file name in UTF-8 bytes: the file system's 255 less the ".part"
// that the partial file carries while it is being written.
inline constexpr size_t maxMediaFileNameBytes = 250;

// trackName + ".mp4" with "/", "\" and control characters replaced by "_",
// a name of "", "." or ".." replaced by "未命名", and the name cut at a
// character boundary so that the whole file name takes at most
// maxMediaFileNameBytes once converted to UTF-8.
Text mediaFileName(const Text& trackName);

// mediaFileName(trackName) with " (n)" before ".mp4" for n >= 2, the track
// name cut further when the number would not fit: "name (2).mp4".
Text numberedMediaFileName(const Text& trackName, int32_t n);

// The file name of a track among others: mediaFileName(trackName), or
// numbered " (2)", " (3)"… until taken says the name is free.
Text freeMediaFileName(const Text& trackName, const std::function<bool(const Text& fileName)>& taken);

// fileName (code page 936, made from the site's track name) in folder. The folder is
// the user's, named as the file system names it, and is left as it is; only the name
// is converted, to the UTF-8 the file system's names are in.
std::filesystem::path fileInFolder(const std::filesystem::path& folder, const Text& fileName);

// A file name that mediaFileName could have made: one path component inside
// the save folder, ending in ".mp4", within the length limit.
bool isSafeMediaFileName(const Text& fileName);

} // namespace zd
