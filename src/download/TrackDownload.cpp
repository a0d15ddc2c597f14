#include "download/TrackDownload.h"

#include "download/MediaFileName.h"
#include "download/MediaLink.h"
#include "download/ProgressDisplay.h"
#include "extract/SiteAddress.h"
#include "text/Codec.h"

#include <filesystem>
#include <system_error>

namespace zd {
namespace {

// The folder exists as a folder afterwards, or the download cannot go on.
bool ensureFolder(const Text& folder) {
    const std::filesystem::path path(cp936ToUtf8(folder));
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return true;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

} // namespace

DownloadOutcome downloadTrack(const DownloadJob& job, const TransferProgressRoutine& routine, const CancelFlag& cancel,
                              int32_t stallTimeoutSeconds) {
    DownloadOutcome outcome;
    outcome.fileName = mediaFileName(job.trackName);
    // No link was found on the page: there is nothing to request.
    if (job.mediaUrl.empty() || compareText(job.mediaUrl, cutFailed) == 0)
        return outcome;
    if (job.folder.empty() || !ensureFolder(job.folder))
        return outcome;

    HttpTransfer transfer;
    if (cancel)
        transfer.setCancelFlag(cancel);
    transfer.setStallTimeoutSeconds(stallTimeoutSeconds);
    if (!transfer.open("GET", job.mediaUrl))
        return outcome;
    transfer.addHeader("Connection", "keep-alive");
    transfer.addHeader("Range", "bytes=0-");
    transfer.addHeader("Accept", "*/*");
    transfer.addHeader("Referer", job.referer);
    transfer.addHeader("User-Agent", tabletUserAgent);
    if (!transfer.send())
        return outcome;
    outcome.httpStatus = transfer.statusCode();
    Text folder = job.folder;
    outcome.ok = transfer.receiveToFile(folder, outcome.fileName, routine, progressTag);
    return outcome;
}

} // namespace zd
