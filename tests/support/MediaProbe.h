#pragma once
// Real audio for the tag tests, made and read by ffmpeg's own tools: a short
// M4A made at test time, and what ffprobe sees in a file (an independent
// reader of the tags the program writes).

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zd::test {

// A one-second M4A (AAC in MPEG-4) written to file; false when ffmpeg is missing or failed.
bool makeShortM4a(const std::filesystem::path& file);

struct ProbedMedia {
    bool hasAudio = false;
    std::string duration;                    // as ffprobe prints it, in seconds
    std::map<std::string, std::string> tags; // the container's tags, UTF-8
    bool decodesCleanly = false;             // ffmpeg decodes every packet without a complaint
};

// Nothing when ffprobe cannot read the file at all.
std::optional<ProbedMedia> probeMedia(const std::filesystem::path& file);

} // namespace zd::test
