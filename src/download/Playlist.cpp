#include "download/Playlist.h"

#include "download/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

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

// The entry lines of the playlist at path, its header left out. False, with why, when it cannot be read.
bool readEntries(const fs::path& path, std::vector<std::string>& lines, std::string& why) {
    // Non-blocking, so that a fifo of that name cannot hold the run up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::string bytes;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        why = "not a regular file";
    else if (status.st_size > largestPlaylist)
        why = "larger than a playlist";
    else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                why = std::strerror(errno);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        if (why.empty() && bytes.find('\0') != std::string::npos)
            why = "not text";
    }
    ::close(fd);
    if (!why.empty())
        return false;
    std::string_view text = bytes;
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark)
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
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return "its folder " + folder.string() + " is not there";
    if (::access(folder.c_str(), W_OK) != 0)
        return "its folder " + folder.string() + " cannot be written: " + std::strerror(errno);
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        return {};
    if (!fs::is_regular_file(status))
        return "it is not a file";
    std::ifstream in(path, std::ios::binary);
    std::string first(header.size(), '\0');
    in.read(first.data(), static_cast<std::streamsize>(first.size()));
    if (in.gcount() == 0 || first == header)
        return {};
    return "it is a file that is no playlist, which would be replaced";
}

PlaylistWrite writePlaylist(const fs::path& path, const std::vector<PlaylistEntry>& entries, bool append) {
    PlaylistWrite result;
    std::error_code absoluteError;
    const fs::path playlist = fs::absolute(path, absoluteError).lexically_normal();
    std::vector<std::string> lines;
    if (append && fs::symlink_status(playlist).type() != fs::file_type::not_found) {
        std::string why;
        if (!readEntries(playlist, lines, why)) {
            result.replaced = playlist.string() + ": " + why;
            lines.clear();
        }
    }
    std::set<std::string> listed;
    for (const std::string& line : lines)
        if (line.front() != '#')
            listed.insert(line);

    std::string text = std::string(header) + "\n";
    for (const std::string& line : lines)
        text += line + "\n";
    bool added = false;
    for (const PlaylistEntry& entry : entries) {
        const std::string line = playlistPathOf(playlist.parent_path(), entry.file);
        // A path with a line break in it cannot be one line of a playlist.
        if (line.find_first_of("\r\n") != std::string::npos || !listed.insert(line).second)
            continue;
        text += "#EXTINF:-1," + oneLine(entry.title) + "\n" + line + "\n";
        added = true;
    }
    if (!added)
        return {};
    if (const int error = replaceFileAtomically(playlist.string(), text, 0666))
        result.error = playlist.string() + ": " + std::strerror(error);
    return result;
}

} // namespace zd
