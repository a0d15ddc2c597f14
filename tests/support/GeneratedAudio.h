#pragma once
// Audio for the analysis tests, made at test time by the ffmpeg command from
// its own generators (lavfi's sine, anoisesrc, aevalsrc), and the descriptor
// the analysis reads it through.

#include "download/FileHandle.h"
#include "support/MediaProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace zd::test {

// ffmpeg's standard error and output together; nothing when it failed or is not installed.
inline std::optional<std::string> ffmpegOutput(const std::string& arguments) {
    return commandOutput("ffmpeg -nostdin -hide_banner -nostats " + arguments + " 2>&1");
}

// Kick on every beat and a hat between them, at 128 BPM, 40 s: a lavfi source.
inline const std::string danceLoopSource = "aevalsrc=0.9*sin(2*PI*55*t)*exp(-25*mod(t\\,60/128))"
                                           "+0.15*sin(2*PI*7000*t)*exp(-60*mod(t+30/128\\,60/128)):s=44100:d=40";
// A minor, 40 s: Am, Dm, E, Am, two seconds each, over and over, with a bass note.
inline const std::string aMinorChordsSource =
    "aevalsrc='st(0\\,floor(mod(t\\,8)/2));"
    "0.2*(sin(2*PI*t*if(eq(ld(0)\\,1)\\,146.83\\,if(eq(ld(0)\\,2)\\,164.81\\,220)))"
    "+sin(2*PI*t*if(eq(ld(0)\\,1)\\,174.61\\,if(eq(ld(0)\\,2)\\,207.65\\,261.63)))"
    "+sin(2*PI*t*if(eq(ld(0)\\,1)\\,220\\,if(eq(ld(0)\\,2)\\,246.94\\,329.63)))"
    "+0.7*sin(2*PI*t*if(eq(ld(0)\\,1)\\,73.42\\,if(eq(ld(0)\\,2)\\,82.41\\,110))))':s=44100:d=40";

// Writes file from a lavfi source ("sine=frequency=997:duration=5"), through
// the filters given (or none), encoded as encoding says ("-c:a aac -b:a 128k").
inline bool makeAudio(const std::filesystem::path& file, const std::string& source, const std::string& encoding,
                      const std::string& filters = {}) {
    return ffmpegOutput("-v error -y -f lavfi -i " + shellQuoted(source) +
                        (filters.empty() ? "" : " -af " + shellQuoted(filters)) + " " + encoding + " " +
                        shellQuoted(file.string()))
        .has_value();
}

// The same from a file made before: the same audio encoded once more.
inline bool encodeAgain(const std::filesystem::path& from, const std::filesystem::path& file,
                        const std::string& encoding, const std::string& filters = {}) {
    return ffmpegOutput("-v error -y -i " + shellQuoted(from.string()) +
                        (filters.empty() ? "" : " -af " + shellQuoted(filters)) + " " + encoding + " " +
                        shellQuoted(file.string()))
        .has_value();
}

// A file open for reading, closed with the handle.
inline FileHandle openForReading(const std::filesystem::path& file) {
    return FileHandle(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
}

} // namespace zd::test
