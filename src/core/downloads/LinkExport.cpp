/*
 * Links are gathered row by row through keep, and write then walks the track table in list order:
 * a row with no kept link, or one that is not a web address, or one the aria2 hand-off refuses, is
 * told and counted; every other row goes to the open file as an aria2 input entry. open must come
 * before write, and write closes the file, so a second write without a new open still tells and
 * counts rows but writes nothing.
 */
#include "core/downloads/LinkExport.h"

#include "core/downloads/Aria2Handoff.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

// For its owner's eyes only. A regular file is narrowed before it is
// emptied; anything else named by its path (a terminal, a pipe) is written as
// it is.
std::FILE* openOwnersFile(const std::string& path) {
    // No O_TRUNC: an existing file keeps its contents until its mode has been checked, and a new
    // one is made with owner-only rights.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // Group or other bits are cleared before ftruncate empties the file, so its new contents are
    // never readable by others.
    if (regular && (((status.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) || ::ftruncate(fd, 0) != 0)) {
        // errno is saved across close so that open reports the failure that happened, not one
        // close may have set.
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "w");
    // fdopen failed, so the descriptor still belongs here and must be closed.
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

LinkExport::~LinkExport() {
    close();
}

void LinkExport::close() {
    // The standard output is never closed, only let go.
    if (file_ && file_ != stdout)
        std::fclose(file_);
    file_ = nullptr;
}

std::string LinkExport::open(const std::string& path) {
    close();
    if (path == "-") {
        file_ = stdout;
        return {};
    }
    file_ = openOwnersFile(path);
    // The words come from errno as the failing system call left it.
    return file_ ? std::string() : std::string(std::strerror(errno));
}

void LinkExport::keep(int64_t rowId, const Text& link) {
    links_[rowId] = link;
}

int LinkExport::write(const TrackTable& tracks, const RunSettings& settings, const Tell& tell) {
    int leftOut = 0;
    for (int row = 0; row < tracks.rowCount(); ++row) {
        const TrackRecord& record = *tracks.record(row);
        const auto link = links_.find(record.id);
        if (link == links_.end() || !isWebAddress(link->second)) {
            tell("no media link: " + cp936ToUtf8(record.name));
            ++leftOut;
            continue;
        }
        const Aria2Entry entry = aria2EntryFor(record, link->second, settings);
        if (const std::string refusal = aria2Refusal(settings.proxy, entry); !refusal.empty()) {
            tell(cp936ToUtf8(record.name) + ": " + refusal);
            ++leftOut;
            continue;
        }
        // With no file open, rows are still checked, told and counted.
        if (file_)
            std::fputs(aria2InputEntry(entry).c_str(), file_);
    }
    if (file_)
        std::fflush(file_);
    close();
    return leftOut;
}

} // namespace zd
