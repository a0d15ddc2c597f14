#include "download/DownloadRecord.h"

#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace zd {

bool DownloadRecord::open(const std::string& path) {
    close();
    path_ = path;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (errno == ENOENT) {
            open_ = true;
            return true;
        }
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const Text link = utf8ToCp936(line);
        if (!isWebAddress(link) || line.find('\0') != std::string::npos) {
            error_ = path + ": line " + std::to_string(number) + " is no page address";
            links_.clear();
            return false;
        }
        links_.insert(link);
    }
    if (file.bad()) {
        error_ = path + ": " + std::strerror(errno);
        links_.clear();
        return false;
    }
    open_ = true;
    return true;
}

void DownloadRecord::close() {
    open_ = false;
    links_.clear();
    error_.clear();
}

bool DownloadRecord::add(const Text& pageLink) {
    if (!open_ || pageLink.empty() || contains(pageLink))
        return open_;
    const std::string line = cp936ToUtf8(pageLink) + "\n";
    // Appended and synced line by line: a record cut off by a crash loses no line before the last.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return false;
    }
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    if (!written)
        error_ = path_ + ": " + std::strerror(errno);
    ::close(fd);
    if (written)
        links_.insert(pageLink);
    return written;
}

} // namespace zd
