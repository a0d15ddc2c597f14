#pragma once
// Tags given to a track's complete file before it takes its name, and the file
// told apart afterwards from one cut short: the tags change its size, so the
// size and validator of the media it was made from are kept with it, as an
// extended attribute (download/MediaStamp.h).

#include "download/TrackDownload.h"
#include "tags/MediaTags.h"
#include "transfer/PartialFile.h"

#include <filesystem>
#include <optional>

namespace zd {

// The notes of a track whose file was not tagged, UTF-8: it is no file of the kind its
// name says, or the tags could not be saved. Either way the download stands.
inline constexpr const char* untaggableFileNote = "文件不是可写入标签的 MP4，已按原样保存，未写入标签";
inline constexpr const char* tagsFailedNote = "写入标签失败，文件已保存";
// Saving the tags left a file that no longer reads as it did: it is removed, and the
// track is downloaded again by a later run.
inline constexpr const char* tagsDamagedNote = "写入标签时文件损坏，已删除，下次会重新下载";
// Tagged, but where the folder keeps no extended attribute: a later run cannot tell the
// file is complete (its size is no longer the media's) and downloads it again.
inline constexpr const char* tagsUnmarkedNote = "已写入标签，但保存目录不能记下媒体的大小，下次会重新下载";

// The step that tags the complete file fileName (code page 936), made from media,
// before it takes its name. What the user should hear of it goes into *note (code
// page 936; left as it was when the tags went in as they should). Room for the tags
// is set aside on the disk first: where there is none, the file keeps its bytes
// untagged, rather than a full disk cutting the tag writer's rewrite short. The step
// answers false only for a file the tag writer damaged.
FinishingStep taggingStep(const MediaTags& tags, const Text& fileName, const MediaIdentity& media, Text* note);

// A regular file at path (a link is none) holds the whole of media: it has the media's
// size, or it was tagged from media of that size and, when both are known, validator.
// Before the media is known (its page not read yet) any bytes at all will do: the
// program gives a track's own name only to a complete file.
bool holdsMedia(const std::filesystem::path& path, const std::optional<MediaIdentity>& media);

} // namespace zd
