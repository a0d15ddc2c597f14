// The decoder streams a file's audio through the caller's descriptor and
// stops between packets once cancelled.

#include "analysis/AudioDecoder.h"

#include "support/GeneratedAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace zd {
namespace {

namespace fs = std::filesystem;

TEST(AudioDecoder, StreamsTheAudioAtItsOwnRateAndChannelsLeavingTheDescriptorAsItWas) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "t.flac";
    // Left at half of full scale, right at a quarter: losslessly, so that the
    // levels and the length come back exactly.
    if (!test::makeAudio(file, "aevalsrc='0.5*sin(2*PI*997*t)|0.25*sin(2*PI*997*t)':s=48000:d=5", "-c:a flac"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const FileHandle input = test::openForReading(file);
    // The descriptor is moved off its start so the test can later check that the decoder left the
    // caller's offset at 123.
    ASSERT_EQ(::lseek(input.get(), 123, SEEK_SET), 123);
    {
        // This scope destroys the decoder before the descriptor is checked, so the checks also
        // cover what its destructor does.
        AudioDecoder decoder(input.get());
        ASSERT_EQ(decoder.open(), AudioDecoder::Outcome::finished) << decoder.problem();
        EXPECT_EQ(decoder.sampleRate(), 48000);
        EXPECT_EQ(decoder.channels(), 2);
        int64_t frames = 0;
        float loudest[2] = {0, 0};
        size_t largestBlock = 0;
        ASSERT_EQ(decoder.decode([&](const float* interleaved, size_t count) {
            frames += int64_t(count);
            largestBlock = std::max(largestBlock, count);
            // count is in frames and the samples interleave left and right, so there are count * 2
            // values and i % 2 picks the channel.
            for (size_t i = 0; i < count * 2; ++i)
                loudest[i % 2] = std::max(loudest[i % 2], std::abs(interleaved[i]));
        }),
                  AudioDecoder::Outcome::finished)
            << decoder.problem();
        EXPECT_EQ(frames, decoder.frames());
        // 5 s at 48000 Hz is 240000 frames.
        EXPECT_EQ(frames, 5 * 48000);
        // At most 8192 frames per call shows the audio arrives in blocks.
        EXPECT_LE(largestBlock, 8192u) << "handed on a block at a time, not whole";
        // Peaks must match the generated amplitudes to within 0.001.
        EXPECT_NEAR(loudest[0], 0.5, 0.001);
        EXPECT_NEAR(loudest[1], 0.25, 0.001);
    }
    // The offset set before decoding must be back in place, and the descriptor must still be open.
    EXPECT_EQ(::lseek(input.get(), 0, SEEK_CUR), 123);
    EXPECT_NE(::fcntl(input.get(), F_GETFD), -1) << "the caller's descriptor was closed";
}

TEST(AudioDecoder, ACancelMidwayStopsBeforeTheNextPacket) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "t.m4a";
    if (!test::makeAudio(file, "sine=frequency=440:duration=10", "-c:a aac"))
        GTEST_SKIP() << "ffmpeg is not installed or cannot make AAC";
    const FileHandle input = test::openForReading(file);
    std::atomic<bool> cancel{false};
    AudioDecoder decoder(input.get(), &cancel);
    ASSERT_EQ(decoder.open(), AudioDecoder::Outcome::finished) << decoder.problem();
    int blocks = 0;
    const AudioDecoder::Outcome outcome = decoder.decode([&](const float*, size_t) {
        ++blocks;
        // The flag is set inside the first block, so exactly one block shows that the flag is
        // checked before the next packet is decoded.
        cancel = true;
    });
    EXPECT_EQ(outcome, AudioDecoder::Outcome::cancelled);
    // A cancelled decode still leaves a problem text.
    EXPECT_FALSE(decoder.problem().empty());
    EXPECT_EQ(blocks, 1);
    // Fewer than 44100 frames: far short of the 10 s file.
    EXPECT_LT(decoder.frames(), 44100);
}

} // namespace
} // namespace zd
