#pragma once
// Audio for the analysis tests, made at test time by the ffmpeg command from
// its own generators (lavfi's sine, anoisesrc, aevalsrc), and the descriptor
// the analysis reads it through.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace zd::test {

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ffmpeg's standard error and output together; nothing when it failed or is not installed.
inline std::optional<std::string> ffmpegOutput(const std::string& arguments) {
    FILE* pipe = ::popen(("ffmpeg -nostdin -hide_banner -nostats " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    return text;
}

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

// A file open for reading, closed with the object.
class ReadDescriptor {
public:
    explicit ReadDescriptor(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace zd::test
