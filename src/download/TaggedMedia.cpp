#include "download/TaggedMedia.h"

#include "download/MediaStamp.h"
#include "text/Codec.h"

#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

namespace {

namespace fs = std::filesystem;

// Beyond the texts themselves, for the boxes that hold them and the writer's padding.
constexpr off_t roomForTags = 1 << 20;

} // namespace

FinishingStep taggingStep(const MediaTags& tags, const Text& fileName, const MediaIdentity& media, Text* note) {
    return [tags, fileName, media, note](int fd) {
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return true;
        // The file as it arrived is the media: its size stands in for a length the reply did not give.
        MediaIdentity arrived = media;
        arrived.total = status.st_size;
        const char* words = nullptr;
        const auto say = [&words, note] {
            if (words && note)
                *note = utf8ToCp936(words);
        };
        // The blocks the rewrite may grow into, taken beyond the file's end without
        // changing its size; a file system that cannot set blocks aside is written as is.
        const off_t room =
            roomForTags + 2 * static_cast<off_t>(tags.title.size() + tags.album.size() + tags.comment.size());
        const bool roomTaken = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, status.st_size, room) == 0;
        if (!roomTaken && errno != EOPNOTSUPP) {
            words = tagsFailedNote;
            say();
            return true;
        }
        // Opened anew through the descriptor: the same file, whatever has been put at its name.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const TagWriting written = writeMediaTags(path, cp936ToUtf8(fileName), tags);
        if (roomTaken) {
            // Gives back what the rewrite did not use.
            // Were it refused, the blocks would only stay set aside: the file is whole.
            struct stat now {};
            const bool givenBack = ::fstat(fd, &now) == 0 && ::ftruncate(fd, now.st_size) == 0;
            static_cast<void>(givenBack);
        }
        if (written == TagWriting::damaged) {
            words = tagsDamagedNote;
            say();
            return false;
        }
        if (written == TagWriting::notThatContainer)
            words = untaggableFileNote;
        else if (written == TagWriting::failed)
            words = tagsFailedNote;
        else if (!stampMedia(fd, arrived))
            words = tagsUnmarkedNote;
        say();
        return true;
    };
}

bool holdsMedia(const fs::path& path, const std::optional<MediaIdentity>& media) {
    std::error_code error;
    if ((media && media->total <= 0) || !fs::is_regular_file(fs::symlink_status(path, error)))
        return false;
    const auto size = fs::file_size(path, error);
    if (!media)
        return !error && size > 0;
    if (!error && static_cast<int64_t>(size) == media->total)
        return true;
    const std::optional<MediaIdentity> stamped = stampedMedia(path);
    return stamped && stamped->total == media->total &&
           (stamped->validator.empty() || media->validator.empty() || stamped->validator == media->validator);
}

} // namespace zd
