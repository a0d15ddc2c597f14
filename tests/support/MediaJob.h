#pragma once
// A download job for tests, named field by field so that the job's later
// fields keep their defaults without a warning.

#include "download/TrackDownload.h"

namespace zd::test {

inline DownloadJob mediaJob(Text mediaUrl, Text referer, Text trackName, std::filesystem::path folder) {
    DownloadJob job;
    job.mediaUrl = std::move(mediaUrl);
    job.referer = std::move(referer);
    job.trackName = std::move(trackName);
    job.folder = std::move(folder);
    return job;
}

} // namespace zd::test
