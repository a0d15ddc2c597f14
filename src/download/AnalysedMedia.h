#pragma once
// stand-in until the real one lands
#include "download/TrackDownload.h"
#include <string>
#include <sys/stat.h>
namespace zd {
struct AnalysisTags { double bpm = 0; std::string key, gain, peak; };
struct AnalysisTagging { std::string note; };
AnalysisTagging tagAnalysedFile(int folderFd, const std::string& file, const AnalysisTags& tags, const struct stat& analysed, const MediaIdentity& media);
}
