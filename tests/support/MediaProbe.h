#pragma once
// Real audio for the tag tests, made and read by ffmpeg's own tools: a short
// M4A made at test time, and what ffprobe sees in a file (an independent
// reader of the tags the program writes).

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zd::test {

// text as one word for the shell, in single quotes.
std::string shellQuoted(const std::string& text);
// Everything the shell command writes on its standard output (its standard
// error too when the command says 2>&1); nothing when it failed.
std::optional<std::string> commandOutput(const std::string& command);

// An M4A of a sine, seconds long (AAC in MPEG-4), written to file; false when ffmpeg is
// missing or failed. movieFirst: the movie box before the audio, as files served for
// streaming have it ("faststart"), so that tags that grow it move every audio byte.
bool makeShortM4a(const std::filesystem::path& file, int seconds = 1, bool movieFirst = false);

struct ProbedMedia {
    bool hasAudio = false;
    std::string duration;                    // as ffprobe prints it, in seconds
    std::map<std::string, std::string> tags; // the container's tags, UTF-8
    bool decodesCleanly = false;             // ffmpeg decodes every packet without a complaint
};

// Nothing when ffprobe cannot read the file at all.
std::optional<ProbedMedia> probeMedia(const std::filesystem::path& file);

// The MD5 of the audio stream's packets as they are in the file (ffmpeg, copied, not
// decoded): equal for two files whose audio is byte for byte the same. Empty when
// ffmpeg cannot read the file.
std::string audioPacketsDigest(const std::filesystem::path& file);

} // namespace zd::test
