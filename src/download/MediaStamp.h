#pragma once
// The media a tagged file was made from, kept with the file: tags change its
// size, so "<size> <validator>" of the media goes with it as an extended
// attribute (a rename and a rewrite in place keep it), and a later run still
// tells the file apart from one cut short.

#include "download/TrackDownload.h"

#include <filesystem>
#include <optional>

namespace zd {

// Stamps the open file fd as made from media; false with errno where the folder keeps
// no extended attributes (ENOTSUP) or the stamp would be too long (E2BIG).
bool stampMedia(int fd, const MediaIdentity& media);

// The media the file was stamped as made from; nothing when it bears no stamp (or a
// damaged one). The path's own file, never what a link there points at.
std::optional<MediaIdentity> stampedMedia(int fd);
std::optional<MediaIdentity> stampedMedia(const std::filesystem::path& path);

} // namespace zd
