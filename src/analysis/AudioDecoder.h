#pragma once
// The audio of a media file, decoded block by block with FFmpeg's libraries
// and handed on as interleaved float at the file's own rate and channel
// count; the whole audio is never held. The file is read through the caller's
// descriptor with pread, never opened by a name, and is taken to be hostile:
// only the usual music containers are tried, the probe and every loop are
// bounded, and a file that is not audio, is cut short or is garbage gives a
// problem in words, never a crash or a hang.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zd {

class AudioDecoder {
public:
    enum class Outcome { finished, cancelled, failed };
    using Sink = std::function<void(const float* interleaved, size_t frames)>;

    // cancel, when set, is looked at between packets (and while the file is
    // being probed); fd stays the caller's.
    explicit AudioDecoder(int fd, const std::atomic<bool>* cancel = nullptr);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Finds the file's audio; after finished, sampleRate() and channels() say
    // what every block will be.
    Outcome open();
    int sampleRate() const;
    int channels() const;

    // Decodes the whole stream to sink; finished only when the audio was read
    // to its end as the file states it.
    Outcome decode(const Sink& sink);

    // UTF-8, why the outcome is failed (or that it was cancelled).
    const std::string& problem() const;
    // The frames handed to the sink so far.
    int64_t frames() const;

    // Longest audio decoded: past it the file is taken to be hostile.
    static constexpr double longestSeconds = 6 * 3600.0;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zd
