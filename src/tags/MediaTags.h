#pragma once
// The tags a downloaded track is given: its name, the category it was listed
// in and the page it came from, written with TagLib into the container the
// file's name says it is. A file that is no such container is not touched.

#include "text/Text.h"

#include <string>

namespace zd {

struct MediaTags {
    // Code page 936, as the rest of the program keeps texts; written as UTF-8.
    // An empty one is left out.
    Text title;
    Text album;
    Text comment;
};

enum class TagWriting {
    written,
    notThatContainer, // the file cannot be read as what its name says (or the name says nothing TagLib writes)
    failed,           // it reads as that container, but the tags could not be saved: the file is as it was
    damaged,          // saving them failed halfway or left a file that no longer reads as it did: its bytes are lost
};

// Writes tags into the file at path (UTF-8), taken to be the container that
// fileName's ending names (".mp4", ".m4a": MPEG-4), with the checks before and
// after of rewriteMp4Tags (tags/Mp4Rewrite.h); the title written reads back.
TagWriting writeMediaTags(const std::string& path, const std::string& fileName, const MediaTags& tags);

} // namespace zd
