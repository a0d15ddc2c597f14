#pragma once
// The one way the program rewrites the tags of an MPEG-4 file, whatever it writes:
// nothing is written unless the file first reads as MPEG-4, its audio's properties
// included, and its boxes hold together (every box within its parent, and every
// table of sample offsets, sizes and times within its box: the tag writer walks
// such a table by the count it states, however large). Every read and write is
// checked. Afterwards the file is read again: its boxes hold together, its audio
// reads as before and the values written read back.

#include "tags/MediaTags.h"

#include <functional>
#include <string>

namespace TagLib::MP4 {
class Tag;
} // namespace TagLib::MP4

namespace zd {

using Mp4TagEdit = std::function<void(TagLib::MP4::Tag& tag)>;
using Mp4TagCheck = std::function<bool(const TagLib::MP4::Tag& tag)>;

// Rewrites the tags of the file at path (UTF-8), taken to be the container that
// fileName's ending names (".mp4", ".m4a"): edit changes them, and readsBack
// tells whether the file read again holds what edit wrote.
TagWriting rewriteMp4Tags(const std::string& path, const std::string& fileName, const Mp4TagEdit& edit,
                          const Mp4TagCheck& readsBack);

} // namespace zd
