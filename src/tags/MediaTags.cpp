#include "tags/MediaTags.h"

#include "text/Codec.h"

#include <mp4file.h>
#include <tag.h>
#include <tstring.h>

#include <algorithm>
#include <cctype>

namespace zd {

namespace {

std::string lowerEnding(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    std::string ending = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

TagLib::String utf8Of(const Text& text) {
    return TagLib::String(cp936ToUtf8(text), TagLib::String::UTF8);
}

void setTexts(TagLib::Tag& tag, const MediaTags& tags) {
    if (!tags.title.empty())
        tag.setTitle(utf8Of(tags.title));
    if (!tags.album.empty())
        tag.setAlbum(utf8Of(tags.album));
    if (!tags.comment.empty())
        tag.setComment(utf8Of(tags.comment));
}

} // namespace

TagWriting writeMediaTags(const std::string& path, const std::string& fileName, const MediaTags& tags) {
    const std::string ending = lowerEnding(fileName);
    if (ending != "mp4" && ending != "m4a")
        return TagWriting::notThatContainer;
    // Reading the audio properties too walks the sample tables: a file whose boxes
    // only look like MPEG-4 at the top is found out before anything is written.
    TagLib::MP4::File file(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!file.isValid() || !file.tag() || !file.audioProperties())
        return TagWriting::notThatContainer;
    setTexts(*file.tag(), tags);
    return file.save() ? TagWriting::written : TagWriting::failed;
}

} // namespace zd
