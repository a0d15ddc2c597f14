#include "analysis/AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace zd {

namespace {

// The containers music comes in. FFmpeg knows hundreds of formats, some of
// which open further files by name (playlists, concatenations): none of those
// is even tried on a file from the web.
constexpr const char* musicContainers = "mov,mp3,aac,flac,ogg,wav,matroska,aiff,asf";
constexpr int ioBufferSize = 64 * 1024;
constexpr int64_t probeBytes = 2 * 1024 * 1024;
constexpr int64_t probeMicroseconds = 10 * int64_t(AV_TIME_BASE);
constexpr int mostChannels = 8;
constexpr int lowestRate = 8000;
constexpr int highestRate = 384000;
// The decoder may refuse a damaged packet now and then, as players skip one;
// this many in a row and the stream is garbage.
constexpr int refusalsInARow = 50;
// A demuxer sent back and forth by a crafted file could read it for ever: the
// whole file a few times over is all any honest one needs.
constexpr int64_t readsOfTheFile = 4;
constexpr int64_t readSlack = 16 * 1024 * 1024;

// Whatever a file states, no single block FFmpeg sets aside for it may pass
// this: honest music needs a few megabytes at most (the largest are an hour's
// sample tables), while a crafted count asks for gigabytes.
constexpr size_t largestAllocation = 128 * 1024 * 1024;

// Process-wide settings, made once: FFmpeg serves only this layer here.
void settleFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(largestAllocation);
    });
}

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// One decimal, a point whatever the locale.
std::string oneDecimal(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    return std::string(text, end);
}

} // namespace

struct AudioDecoder::State {
    int fd = -1;
    const std::atomic<bool>* cancel = nullptr;

    int64_t fileSize = 0;
    int64_t position = 0;
    int64_t bytesRead = 0;
    int64_t readBudget = 0;
    bool readTooMuch = false;

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;

    int rate = 0;
    int channels = 0;
    AVChannelLayout outLayout{};
    // What the converter was made for: a stream may change its format midway.
    int inFormat = -1;
    int inRate = 0;
    AVChannelLayout inLayout{};
    double statedSeconds = 0; // 0 when the file states no length worth trusting

    std::vector<float> block;
    std::string problem;
    int64_t frames = 0;
    bool opened = false;

    ~State() {
        swr_free(&converter);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
    }

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    Outcome fail(std::string why) {
        problem = std::move(why);
        return Outcome::failed;
    }
    Outcome stopped() {
        problem = "cancelled";
        return Outcome::cancelled;
    }
    // A library call that failed: cancelled, read too much, or the file's fault.
    Outcome failedCall(int code, const std::string& what) {
        if (cancelled())
            return stopped();
        if (readTooMuch)
            return fail(what + ": the file sends its reader back and forth without end");
        return fail(what + " (" + ffmpegError(code) + ")");
    }

    static int readPacket(void* opaque, uint8_t* buffer, int size) {
        State& s = *static_cast<State*>(opaque);
        if (s.bytesRead > s.readBudget) {
            s.readTooMuch = true;
            return AVERROR(EIO);
        }
        ssize_t n;
        do
            n = ::pread(s.fd, buffer, size_t(size), s.position);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return AVERROR(errno);
        if (n == 0)
            return AVERROR_EOF;
        s.position += n;
        s.bytesRead += n;
        return int(n);
    }

    static int64_t seekTo(void* opaque, int64_t offset, int whence) {
        State& s = *static_cast<State*>(opaque);
        int64_t target;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return s.fileSize;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = s.position + offset;
            break;
        case SEEK_END:
            target = s.fileSize + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (target < 0)
            return AVERROR(EINVAL);
        s.position = target;
        return target;
    }

    static int interrupted(void* opaque) {
        const State& s = *static_cast<const State*>(opaque);
        return s.cancelled() || s.readTooMuch;
    }

    // Demuxers that would open another resource (a reference in an MP4, a
    // playlist's entries) get nothing: only this descriptor is read.
    static int refuseToOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
        return AVERROR(EPERM);
    }

    Outcome open();
    Outcome decode(const Sink& sink);
    Outcome receiveFrames(const Sink& sink, int& refusals);
    bool convert(const AVFrame* in, const Sink& sink);
    void drainConverter(const Sink& sink);
    void hand(int made, const Sink& sink);
};

AudioDecoder::Outcome AudioDecoder::State::open() {
    settleFfmpeg();
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return fail(std::string("the file cannot be read (") + std::strerror(errno) + ")");
    fileSize = status.st_size;
    if (fileSize <= 0)
        return fail("the file is empty");
    readBudget = readsOfTheFile * fileSize + readSlack;

    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (buffer)
        io = avio_alloc_context(buffer, ioBufferSize, 0, this, readPacket, nullptr, seekTo);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    format = avformat_alloc_context();
    if (!io || !packet || !frame || !format) {
        if (!io)
            av_free(buffer);
        return fail("out of memory");
    }
    format->pb = io;
    // Ours to free, whether or not the container ever opens.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->probesize = probeBytes;
    format->max_analyze_duration = probeMicroseconds;
    format->format_whitelist = av_strdup(musicContainers);
    format->io_open = refuseToOpen;
    format->interrupt_callback = {interrupted, this};
    // Probed apart from opening, so that what the file is not and a container
    // too damaged to open say different things.
    const AVInputFormat* container = nullptr;
    int rc = av_probe_input_buffer2(io, &container, "", nullptr, 0, unsigned(probeBytes));
    if (rc < 0 || !container) {
        if (cancelled() || readTooMuch || rc == AVERROR(EIO))
            return failedCall(rc, "the file cannot be read");
        return fail("not an audio file: no media container was found in it");
    }
    if (av_match_list(container->name, musicContainers, ',') <= 0)
        return fail(std::string("not an audio file: it reads as ") +
                    (container->long_name ? container->long_name : container->name));
    rc = avformat_open_input(&format, nullptr, container, nullptr);
    if (rc < 0) // the context is gone with it
        return failedCall(rc, std::string("the file is damaged or cut short: its ") +
                                  (container->long_name ? container->long_name : container->name) +
                                  " container cannot be read");
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0)
        return failedCall(rc, "the media cannot be read");

    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND)
        return fail("the file holds no audio");
    if (stream < 0 || !decoder)
        return fail("the audio's codec cannot be decoded");
    // The other streams (a cover, a video) are not even read.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;

    const AVStream* audio = format->streams[stream];
    codec = avcodec_alloc_context3(decoder);
    if (!codec)
        return fail("out of memory");
    rc = avcodec_parameters_to_context(codec, audio->codecpar);
    if (rc < 0)
        return failedCall(rc, "the audio's codec cannot be set up");
    codec->pkt_timebase = audio->time_base;
    // The caller runs analyses on threads of its own; one decoder, one thread.
    codec->thread_count = 1;
    rc = avcodec_open2(codec, decoder, nullptr);
    if (rc < 0)
        return failedCall(rc, "the audio's codec cannot be opened");

    rate = codec->sample_rate;
    channels = codec->ch_layout.nb_channels;
    if (rate < lowestRate || rate > highestRate || channels < 1 || channels > mostChannels)
        return fail("the audio's format is not one that can be analysed (" + std::to_string(channels) +
                    " channels at " + std::to_string(rate) + " Hz)");
    av_channel_layout_default(&outLayout, channels);

    // A length estimated from the bit rate alone is no measure of a cut.
    if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
        statedSeconds = double(audio->duration) * av_q2d(audio->time_base);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0 &&
             format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        statedSeconds = double(format->duration) / AV_TIME_BASE;
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        statedSeconds = 0;
    opened = true;
    return Outcome::finished;
}

bool AudioDecoder::State::convert(const AVFrame* in, const Sink& sink) {
    const int inChannels = in->ch_layout.nb_channels;
    if (inChannels < 1 || inChannels > mostChannels || in->sample_rate < lowestRate || in->sample_rate > highestRate)
        return false;
    AVChannelLayout layout{};
    if (in->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, inChannels);
    else if (av_channel_layout_copy(&layout, &in->ch_layout) < 0)
        return false;
    if (!converter || in->format != inFormat || in->sample_rate != inRate ||
        av_channel_layout_compare(&layout, &inLayout) != 0) {
        drainConverter(sink);
        swr_free(&converter);
        const int rc = swr_alloc_set_opts2(&converter, &outLayout, AV_SAMPLE_FMT_FLT, rate, &layout,
                                           AVSampleFormat(in->format), in->sample_rate, 0, nullptr);
        if (rc < 0 || swr_init(converter) < 0) {
            swr_free(&converter);
            av_channel_layout_uninit(&layout);
            return false;
        }
        inFormat = in->format;
        inRate = in->sample_rate;
        av_channel_layout_uninit(&inLayout);
        inLayout = layout;
    } else {
        av_channel_layout_uninit(&layout);
    }
    const int room = swr_get_out_samples(converter, in->nb_samples);
    if (room <= 0)
        return true;
    block.resize(size_t(room) * size_t(channels));
    auto* out = reinterpret_cast<uint8_t*>(block.data());
    const int made = swr_convert(converter, &out, room, const_cast<const uint8_t**>(in->extended_data), in->nb_samples);
    if (made < 0)
        return false;
    hand(made, sink);
    return true;
}

// What a resampling converter still holds (nothing when the rate never changed).
void AudioDecoder::State::drainConverter(const Sink& sink) {
    if (!converter)
        return;
    const int room = swr_get_out_samples(converter, 0);
    if (room <= 0)
        return;
    block.resize(size_t(room) * size_t(channels));
    auto* out = reinterpret_cast<uint8_t*>(block.data());
    hand(swr_convert(converter, &out, room, nullptr, 0), sink);
}

void AudioDecoder::State::hand(int made, const Sink& sink) {
    if (made <= 0)
        return;
    // A crafted stream can decode to infinities or worse; one would poison
    // every filter downstream for the rest of the track.
    const size_t count = size_t(made) * size_t(channels);
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(block[i]))
            block[i] = 0;
    sink(block.data(), size_t(made));
    frames += made;
}

AudioDecoder::Outcome AudioDecoder::State::receiveFrames(const Sink& sink, int& refusals) {
    const auto mostFrames = int64_t(longestSeconds * rate);
    for (;;) {
        const int rc = avcodec_receive_frame(codec, frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return Outcome::finished;
        if (rc < 0) {
            if (++refusals >= refusalsInARow)
                return fail("the audio cannot be decoded: its data is damaged (" + ffmpegError(rc) + ")");
            continue;
        }
        const bool converted = convert(frame, sink);
        av_frame_unref(frame);
        if (!converted) {
            if (++refusals >= refusalsInARow)
                return fail("the audio cannot be decoded: its frames change to a format that cannot be used");
            continue;
        }
        refusals = 0;
        if (frames > mostFrames)
            return fail("the audio goes on past " + oneDecimal(longestSeconds / 3600) + " hours");
    }
}

AudioDecoder::Outcome AudioDecoder::State::decode(const Sink& sink) {
    if (!opened)
        return fail("the file was not opened");
    int refusals = 0;
    for (;;) {
        if (cancelled())
            return stopped();
        int rc = av_read_frame(format, packet);
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return failedCall(rc, "the file is damaged");
        if (packet->stream_index != stream) {
            av_packet_unref(packet);
            continue;
        }
        rc = avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        if (rc < 0 && rc != AVERROR(EAGAIN) && ++refusals >= refusalsInARow)
            return fail("the audio cannot be decoded: its data is damaged (" + ffmpegError(rc) + ")");
        if (const Outcome outcome = receiveFrames(sink, refusals); outcome != Outcome::finished)
            return outcome;
    }
    avcodec_send_packet(codec, nullptr);
    if (const Outcome outcome = receiveFrames(sink, refusals); outcome != Outcome::finished)
        return outcome;
    drainConverter(sink);

    // A download cut short still decodes up to its cut; the length the file
    // states tells it from a whole one.
    const double seconds = double(frames) / rate;
    if (statedSeconds > 0 && seconds < statedSeconds - (0.5 + 0.01 * statedSeconds))
        return fail("the file is cut short: its audio ends at " + oneDecimal(seconds) + " s of the " +
                    oneDecimal(statedSeconds) + " s it states");
    if (frames == 0)
        return fail("the file holds no audio that can be decoded");
    return Outcome::finished;
}

AudioDecoder::AudioDecoder(int fd, const std::atomic<bool>* cancel) : state_(std::make_unique<State>()) {
    state_->fd = fd;
    state_->cancel = cancel;
}

AudioDecoder::~AudioDecoder() = default;

AudioDecoder::Outcome AudioDecoder::open() {
    if (state_->cancelled())
        return state_->stopped();
    return state_->open();
}

int AudioDecoder::sampleRate() const {
    return state_->rate;
}

int AudioDecoder::channels() const {
    return state_->channels;
}

AudioDecoder::Outcome AudioDecoder::decode(const Sink& sink) {
    return state_->decode(sink);
}

const std::string& AudioDecoder::problem() const {
    return state_->problem;
}

int64_t AudioDecoder::frames() const {
    return state_->frames;
}

} // namespace zd
