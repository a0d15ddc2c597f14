/*
 * Makes and inspects media files for tests by running ffmpeg and ffprobe through the shell. Every
 * helper builds one command line with its paths passed through shellQuoted, then hands it to
 * commandOutput, which reads the pipe to its end and treats any nonzero exit as no result.
 * probeMedia reads ffprobe's key=value lines into a ProbedMedia, then decodes the whole file once
 * more with ffmpeg to learn whether anything complains.
 */
#include "support/MediaProbe.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zd::test {

// A single quote ends the quoted word, adds an escaped quote and opens a new quoted word, so it's
// becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::optional<std::string> commandOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    // pclose gives the wait status, so a command the shell cannot find, a signal or any nonzero
    // exit makes the whole result nothing, even when output was read.
    const int status = ::pclose(pipe);
    if (status != 0)
        return std::nullopt;
    return text;
}

bool makeShortM4a(const std::filesystem::path& file, int seconds, bool movieFirst) {
    return commandOutput("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                         std::to_string(seconds) + " -c:a aac " + (movieFirst ? "-movflags +faststart " : "") +
                         shellQuoted(file.string()) + " 2>&1")
        .has_value();
}

std::optional<ProbedMedia> probeMedia(const std::filesystem::path& file) {
    const std::optional<std::string> text =
        commandOutput("ffprobe -v error -show_entries stream=codec_type:format=duration:format_tags -of "
                      "default=noprint_wrappers=1 " +
                      shellQuoted(file.string()) + " 2>/dev/null");
    if (!text)
        return std::nullopt;
    ProbedMedia media;
    std::istringstream lines(*text);
    // Keys come from the text before the first '=', and a later line with the same key overwrites
    // an earlier one; "TAG:title=x" stores tags["title"] = "x".
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_type" && value == "audio")
            media.hasAudio = true;
        else if (key == "duration")
            media.duration = value;
        else if (key.rfind("TAG:", 0) == 0)
            media.tags[key.substr(4)] = value;
    }
    const std::optional<std::string> complaints =
        commandOutput("ffmpeg -nostdin -v error -i " + shellQuoted(file.string()) + " -f null - 2>&1");
    // With -v error ffmpeg prints only errors, so empty output means a clean decode; a run that
    // failed gives no output at all and so counts as unclean.
    media.decodesCleanly = complaints && complaints->empty();
    return media;
}

std::string audioPacketsDigest(const std::filesystem::path& file) {
    const std::optional<std::string> digest = commandOutput(
        "ffmpeg -nostdin -v error -i " + shellQuoted(file.string()) + " -map 0:a -c copy -f md5 - 2>/dev/null");
    return digest ? *digest : std::string();
}

} // namespace zd::test
