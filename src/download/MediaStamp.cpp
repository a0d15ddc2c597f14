/*
 * Keeps a file's media identity as one extended attribute, "<total> <validator>", and reads it
 * back from a descriptor or, without following a final link, from a path.
 */
#include "download/MediaStamp.h"

#include "text/Codec.h"

#include <cerrno>
#include <string>

#include <sys/xattr.h>

namespace zd {

namespace {

constexpr const char* taggedFromAttribute = "user.zarvo-dl.tagged-from";
constexpr size_t longestStamp = 1024;

// The stamp as read into a buffer of longestStamp bytes: length bytes of it, or nothing.
std::optional<MediaIdentity> parsed(std::string& stamp, ssize_t length) {
    // A -1 from a missing attribute or a failed read, and an empty value, all mean no stamp.
    if (length <= 0)
        return std::nullopt;
    stamp.resize(static_cast<size_t>(length));
    const size_t blank = stamp.find(' ');
    const std::optional<int64_t> total =
        blank == std::string::npos ? std::nullopt : decimalToInt64(std::string_view(stamp).substr(0, blank));
    // No blank, or a total not above zero, means a damaged stamp: "0 x" and "x" give nothing.
    if (!total || *total <= 0)
        return std::nullopt;
    return MediaIdentity{*total, stamp.substr(blank + 1)};
}

} // namespace

bool stampMedia(int fd, const MediaIdentity& media) {
    const std::string stamp = std::to_string(media.total) + " " + media.validator;
    // Capped at the readers' buffer size, so every stamp written can be read back whole.
    if (stamp.size() > longestStamp) {
        errno = E2BIG;
        return false;
    }
    return ::fsetxattr(fd, taggedFromAttribute, stamp.data(), stamp.size(), 0) == 0;
}

std::optional<MediaIdentity> stampedMedia(int fd) {
    std::string stamp(longestStamp, '\0');
    const ssize_t length = ::fgetxattr(fd, taggedFromAttribute, stamp.data(), stamp.size());
    return parsed(stamp, length);
}

std::optional<MediaIdentity> stampedMedia(const std::filesystem::path& path) {
    std::string stamp(longestStamp, '\0');
    const ssize_t length = ::lgetxattr(path.c_str(), taggedFromAttribute, stamp.data(), stamp.size());
    return parsed(stamp, length);
}

} // namespace zd
