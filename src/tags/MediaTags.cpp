/*
 * Hands rewriteMp4Tags an edit that sets each nonempty tag, converted from code page 936 to UTF-8,
 * and a check run on the file read again.
 */
#include "tags/MediaTags.h"

#include "tags/Mp4Rewrite.h"
#include "text/Codec.h"

#include <mp4tag.h>
#include <tstring.h>

namespace zd {

namespace {

TagLib::String utf8Of(const Text& text) {
    return TagLib::String(cp936ToUtf8(text), TagLib::String::UTF8);
}

} // namespace

TagWriting writeMediaTags(const std::string& path, const std::string& fileName, const MediaTags& tags) {
    const auto edit = [&tags](TagLib::MP4::Tag& tag) {
        if (!tags.title.empty())
            tag.setTitle(utf8Of(tags.title));
        if (!tags.album.empty())
            tag.setAlbum(utf8Of(tags.album));
        if (!tags.comment.empty())
            tag.setComment(utf8Of(tags.comment));
    };
    // Only the title is compared; an empty title was never set and so always passes.
    const auto readsBack = [&tags](const TagLib::MP4::Tag& tag) {
        return tags.title.empty() || tag.title() == utf8Of(tags.title);
    };
    return rewriteMp4Tags(path, fileName, edit, readsBack);
}

} // namespace zd
