#include "download/Playlist.h"

#include "download/AtomicFile.h"
#include "download/FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zd {
namespace {

constexpr std::string_view header = "#EXTM3U";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// A playlist larger than this is no playlist this program wrote.
constexpr off_t largestPlaylist = 64 << 20;

// A name on one line: a line break or another control character would end or spoil the entry.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return text;
}

// The entry lines of the playlist open at fd, its header left out, and whether it
// starts with a byte-order mark. False, with why, when it cannot be read.
bool readEntries(int fd, std::vector<std::string>& lines, bool& byteOrderMarked, std::string& why) {
    std::string bytes;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        why = "not a regular file";
    else if (status.st_size > largestPlaylist)
        why = "larger than a playlist";
    else {
        char buffer[65536];
        for (off_t offset = 0;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                why = std::strerror(errno);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
        if (why.empty() && bytes.find('\0') != std::string::npos)
            why = "not text";
    }
    if (!why.empty())
        return false;
    std::string_view text = bytes;
    byteOrderMarked = text.starts_with(byteOrderMark);
    if (byteOrderMarked)
        text.remove_prefix(byteOrderMark.size());
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line != header)
            lines.emplace_back(line);
    }
    return true;
}

// The file path names once every link on the way is followed, as opening it
// would follow them; a link to a file that is not there yet leads to where it
// would be. Replacing this file leaves the links to it links.
fs::path throughLinks(const fs::path& path) {
    std::error_code error;
    fs::path current = fs::absolute(path, error);
    // A loop of links ends at a link, as the kernel gives up on one (ELOOP).
    for (int step = 0; step < 40 && current.has_filename(); ++step) {
        // Resolved first: ".." after a linked folder leads to the parent of its target.
        const fs::path folder = fs::weakly_canonical(current.parent_path(), error);
        if (!error)
            current = folder / current.filename();
        if (!fs::is_symlink(fs::symlink_status(current, error)))
            break;
        const fs::path target = fs::read_symlink(current, error);
        if (error)
            break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current;
}

// The playlist at path opened and locked, made (empty) when it is not there, so
// that writers take turns at it: the file path names still once the lock is
// held, not one a writer before renamed a new file over meanwhile. -1 with errno
// when it cannot be opened or the lock does not come in time (EWOULDBLOCK).
int openLocked(const fs::path& path, bool& created) {
    const auto deadline = std::chrono::steady_clock::now() + fileLockBound;
    for (;;) {
        created = false;
        // Non-blocking, so that a fifo of that name cannot hold the run up.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST && std::chrono::steady_clock::now() < deadline)
                continue; // another writer made it meanwhile
        }
        if (fd < 0 || !lockBefore(fd, deadline)) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            errno = error;
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return -1;
        }
    }
}

} // namespace

std::string playlistPathOf(const fs::path& folder, const fs::path& file) {
    // Resolved first: ".." after a link leads to the link's target's parent.
    const auto resolved = [](const fs::path& path) {
        std::error_code error;
        const fs::path absolute = fs::absolute(path, error).lexically_normal();
        const fs::path canonical = fs::weakly_canonical(absolute, error);
        return error ? absolute : canonical;
    };
    const fs::path from = resolved(folder);
    const fs::path to = resolved(file);
    const fs::path relative = to.lexically_relative(from);
    std::string line = (relative.empty() ? to : relative).generic_string();
    // A line that starts with "#" is a comment to a player.
    if (line.front() == '#')
        line = "./" + line;
    return line;
}

std::string playlistUnusable(const fs::path& path) {
    // What a write would replace: the file at the end of the links.
    const fs::path playlist = throughLinks(path);
    const fs::path folder = playlist.has_parent_path() ? playlist.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return "its folder " + folder.string() + " is not there";
    if (::access(folder.c_str(), W_OK) != 0)
        return "its folder " + folder.string() + " cannot be written: " + std::strerror(errno);
    const fs::file_status status = fs::status(playlist, error);
    if (!fs::exists(status))
        return {};
    if (!fs::is_regular_file(status))
        return "it is not a file";
    std::ifstream in(playlist, std::ios::binary);
    std::string first(byteOrderMark.size() + header.size(), '\0');
    in.read(first.data(), static_cast<std::streamsize>(first.size()));
    std::string_view start(first.data(), static_cast<size_t>(in.gcount()));
    if (start.starts_with(byteOrderMark))
        start.remove_prefix(byteOrderMark.size());
    if (start.empty() || start.starts_with(header))
        return {};
    return "it is a file that is no playlist, which would be replaced";
}

PlaylistWrite writePlaylist(const fs::path& path, const std::vector<PlaylistEntry>& entries, bool append) {
    PlaylistWrite result;
    // Written where the links lead, so that a playlist that is a link stays one.
    const fs::path playlist = throughLinks(path);
    std::vector<std::pair<std::string, std::string>> adding; // "#EXTINF:" line's value and path line
    for (const PlaylistEntry& entry : entries) {
        const std::string line = playlistPathOf(playlist.parent_path(), entry.file);
        // A path with a line break in it cannot be one line of a playlist.
        if (line.find_first_of("\r\n") == std::string::npos)
            adding.emplace_back((entry.seconds > 0 ? std::to_string(entry.seconds) : std::string("-1")) + "," +
                                    oneLine(entry.title),
                                line);
    }
    if (adding.empty())
        return {};

    // Held until the new file is in place: the next writer reads what this one wrote.
    bool created = false;
    const FileHandle locked(openLocked(playlist, created));
    const int openError = errno;
    if (locked.get() < 0 && openError == EWOULDBLOCK) {
        result.error = lockedTooLongText(playlist.string());
        return result;
    }
    // What this writer made only to lock is gone again unless the playlist replaced it.
    const auto dropMade = [&] {
        if (created)
            ::unlink(playlist.c_str());
    };
    std::vector<std::string> lines;
    bool byteOrderMarked = false;
    if (append && !created && fs::symlink_status(playlist).type() != fs::file_type::not_found) {
        std::string why = locked.get() < 0 ? std::strerror(openError) : std::string();
        if (!why.empty() || !readEntries(locked.get(), lines, byteOrderMarked, why)) {
            result.replaced = playlist.string() + ": " + why;
            lines.clear();
            byteOrderMarked = false;
        }
    }
    std::set<std::string> listed;
    for (const std::string& line : lines)
        if (line.front() != '#')
            listed.insert(line);

    // A byte-order mark the playlist had stays: whatever wrote it may look for it.
    std::string text = std::string(byteOrderMarked ? byteOrderMark : "") + std::string(header) + "\n";
    for (const std::string& line : lines)
        text += line + "\n";
    bool added = false;
    for (const auto& [title, line] : adding) {
        if (!listed.insert(line).second)
            continue;
        text += "#EXTINF:" + title + "\n" + line + "\n";
        added = true;
    }
    if (!added) {
        dropMade();
        return {};
    }
    if (const int error = replaceFileAtomically(playlist.string(), text, 0666)) {
        dropMade();
        result.error = playlist.string() + ": " + std::strerror(error);
    }
    return result;
}

} // namespace zd
