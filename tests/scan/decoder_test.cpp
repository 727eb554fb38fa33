/*
 * Tests the C-style decoder API in the order the file scan uses it. The order is: create a
 * decoder, register the MPEG codec and file input modules, create and open the input, call
 * decoder_decode until a result other than success, and read each buffer. The suite set-up encodes
 * four synthetic tones into MP3 fixtures once, and all tests share them. DecodeAll gathers format,
 * frame count and sum of squares so that tests can check gapless length, signal level, stopping at
 * a format change, recovery after garbage, result codes for misuse, and open failures.
 */
#include "scan/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/fixtures.h"

namespace pulsegrid {
namespace {

using fixtures::EncodeMp3;
using fixtures::ReadFileBytes;
using fixtures::TempDir;
using fixtures::WriteFileBytes;

// Summary of one decode run. Fields stay zero when set-up fails early.
struct Decoded {
    int result = 0;     // first failing result of the set-up calls, else 0
    int endResult = 0;  // the decode result that ended the loop
    int sampleRate = 0;
    int channels = 0;
    size_t frames = 0;
    int retries = 0;  // -104 / -700 results seen
    // Sum of squares over all interleaved samples, used by Rms.
    double sumSquares = 0;
};

// Sets up a decoder for `path` the way the file scan does and decodes to the end.
Decoded DecodeAll(const std::string& path) {
    Decoded out;
    Decoder* decoder = nullptr;
    // A failed create leaves the failing code in `result` and everything else at zero.
    if ((out.result = decoder_new(&decoder)) != 0)
        return out;
    // Both modules must be registered before opening: without an input module input_new gives
    // kDecoderNoModule, and without the codec input_open does.
    DecoderModule codec, input;
    mpeg_codec_module_register(&codec);
    decoder_codec_module_register(decoder, &codec);
    file_input_module_register(&input);
    decoder_input_module_register(decoder, &input);
    // The `||` stops at the first failing call, so `result` holds that call's code, and the
    // decoder is still deleted.
    if ((out.result = decoder_input_new(decoder, path.c_str(), kDecoderAnyInputModule)) != 0 ||
        (out.result = decoder_input_open(decoder)) != 0) {
        decoder_delete(decoder);
        return out;
    }
    for (;;) {
        const int r = decoder_decode(decoder, nullptr);
        // These results carry no samples; the loop calls decode again and counts them.
        if (r == kDecoderNewFormat || r == kDecoderNeedMore) {
            ++out.retries;
            continue;
        }
        // Any other code ends the loop, including kDecoderEndOfStream.
        if (r != kDecoderSuccess) {
            out.endResult = r;
            break;
        }
        const DecoderOutputBuffer* buffer = decoder_output_buffer(decoder);
        // The format is overwritten with each buffer, so the last buffer's format is reported.
        out.sampleRate = buffer->sampleRate;
        out.channels = buffer->channels;
        out.frames += buffer->frames;
        // Buffers are interleaved, holding frames * channels samples.
        for (size_t i = 0; i < buffer->frames * buffer->channels; ++i) {
            out.sumSquares += double(buffer->pcmSamples[i]) * buffer->pcmSamples[i];
        }
    }
    decoder_delete(decoder);
    return out;
}

double Rms(const Decoded& d) {
    // For a sine of amplitude 12000 the mean square is 12000² / 2 = 72,000,000, and its square
    // root is about 8485.
    return std::sqrt(d.sumSquares / double(d.frames * d.channels));
}

class DecoderTest : public ::testing::Test {
protected:
    // Only the "-bare" and "tone48m" fixtures use LAME's -t option, which omits its info tag.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        EncodeMp3(fixtures::SynthTone(1000, 2.0, 44100, 2), *dir_ / "tone44.mp3",
                  {"--resample", "44.1", "-b", "192"});
        EncodeMp3(fixtures::SynthTone(440, 2.0, 8000, 1), *dir_ / "tone8m.mp3",
                  {"--resample", "8", "-m", "m", "-b", "24"});
        EncodeMp3(fixtures::SynthTone(440, 2.0, 48000, 1), *dir_ / "tone48m.mp3",
                  {"--resample", "48", "-m", "m", "-b", "96", "-t"});
        EncodeMp3(fixtures::SynthTone(440, 2.0, 44100, 2), *dir_ / "tone44-bare.mp3",
                  {"--resample", "44.1", "-b", "128", "-t"});
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // A single directory is shared by all tests in the suite.
    static inline std::unique_ptr<TempDir> dir_;
};

TEST_F(DecoderTest, DeliversPcmAtTheStreamsOwnFormat) {
    const Decoded stereo = DecodeAll(*dir_ / "tone44.mp3");
    ASSERT_EQ(stereo.result, 0);
    EXPECT_EQ(stereo.endResult, kDecoderEndOfStream);
    EXPECT_EQ(stereo.sampleRate, 44100);
    EXPECT_EQ(stereo.channels, 2);
    // The encoder's delay and padding are removed again (gapless decoding).
    EXPECT_NEAR(double(stereo.frames), 2.0 * 44100, 1152);
    // A sine of amplitude 12000 has an RMS of 12000 / sqrt(2).
    EXPECT_NEAR(Rms(stereo), 12000 / std::sqrt(2.0), 600);

    const Decoded mono = DecodeAll(*dir_ / "tone8m.mp3");
    ASSERT_EQ(mono.result, 0);
    EXPECT_EQ(mono.sampleRate, 8000);
    EXPECT_EQ(mono.channels, 1);
    // The tolerance of 576 is one layer III frame at 8 kHz, where frames are half the 1152 samples
    // used at 44.1 kHz.
    EXPECT_NEAR(double(mono.frames), 2.0 * 8000, 576);
    EXPECT_NEAR(Rms(mono), 12000 / std::sqrt(2.0), 1200);
}

TEST_F(DecoderTest, StopsWhereTheFormatChanges) {
    // 44.1 kHz stereo followed by 48 kHz mono: the second stream is not resampled into
    // the first one's format; decoding ends at the change.
    const std::string joined = *dir_ / "joined.mp3";
    // The bare 44.1 kHz stereo stream comes first and the 48 kHz mono stream follows it in the
    // same file.
    WriteFileBytes(joined,
                   ReadFileBytes(*dir_ / "tone44-bare.mp3") + ReadFileBytes(*dir_ / "tone48m.mp3"));
    const Decoded d = DecodeAll(joined);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.sampleRate, 44100);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.endResult, kDecoderEndOfStream);
    // The count must lie within three 1152-sample frames of 88200.
    EXPECT_LT(double(d.frames), 2.0 * 44100 + 3 * 1152);
    EXPECT_GT(double(d.frames), 2.0 * 44100 - 3 * 1152);
}

TEST_F(DecoderTest, DecodesPastLongGarbage) {
    // 20 kB of garbage in the middle of the stream: decoding goes on after it.
    const std::string whole = ReadFileBytes(*dir_ / "tone44-bare.mp3");
    std::string garbage;
    for (int i = 0; i < 20000; ++i)
        garbage.push_back(static_cast<char>((i * 37) % 200));
    const std::string damaged = *dir_ / "damaged.mp3";
    // The garbage goes in at the byte halfway through the file.
    const size_t cut = whole.size() / 2;
    WriteFileBytes(damaged, whole.substr(0, cut) + garbage + whole.substr(cut));
    const Decoded d = DecodeAll(damaged);
    ASSERT_EQ(d.result, 0);
    // At most about four frames' worth of samples may be lost around the garbage.
    EXPECT_GT(double(d.frames), 2.0 * 44100 - 4 * 1152);
}

TEST_F(DecoderTest, ResultCodesOfMisuse) {
    // A null out-pointer is rejected before anything is allocated.
    EXPECT_EQ(decoder_new(nullptr), kDecoderInvalidParameter);
    Decoder* decoder = nullptr;
    ASSERT_EQ(decoder_new(&decoder), kDecoderSuccess);
    ASSERT_NE(decoder, nullptr);
    // Decoding before opening, and opening before creating an input, each give their own code.
    EXPECT_EQ(decoder_decode(decoder, nullptr), kDecoderNotOpen);
    EXPECT_EQ(decoder_input_open(decoder), kDecoderNoInput);
    const std::string path = *dir_ / "tone44.mp3";
    // Without a registered input module, creating the input fails.
    EXPECT_EQ(decoder_input_new(decoder, path.c_str(), -1), kDecoderNoModule);

    DecoderModule codec, input;
    ASSERT_EQ(mpeg_codec_module_register(&codec), kDecoderSuccess);
    ASSERT_EQ(file_input_module_register(&input), kDecoderSuccess);
    // Passing the input module as a codec is rejected.
    EXPECT_EQ(decoder_codec_module_register(decoder, &input), kDecoderInvalidParameter);
    EXPECT_EQ(decoder_input_module_register(decoder, &input), kDecoderSuccess);
    // Index 3 is rejected and -1 is accepted once an input module is registered.
    EXPECT_EQ(decoder_input_new(decoder, path.c_str(), 3), kDecoderInvalidParameter);
    EXPECT_EQ(decoder_input_new(decoder, path.c_str(), -1), kDecoderSuccess);
    // Opening still fails until a codec is registered, and succeeds right after.
    EXPECT_EQ(decoder_input_open(decoder), kDecoderNoModule);
    EXPECT_EQ(decoder_codec_module_register(decoder, &codec), kDecoderSuccess);
    EXPECT_EQ(decoder_input_open(decoder), kDecoderSuccess);
    int code;
    // New-format results come before the first buffer of samples.
    do {
        code = decoder_decode(decoder, nullptr);
    } while (code == kDecoderNewFormat);
    EXPECT_EQ(code, kDecoderSuccess);
    EXPECT_GT(decoder_output_buffer(decoder)->frames, 0u);
    EXPECT_EQ(decoder_delete(decoder), kDecoderSuccess);
}

TEST_F(DecoderTest, MissingAndNonMpegFilesFailToOpen) {
    // A missing file, text with no MPEG audio, and an empty file all fail with
    // kDecoderInputOpenFailed.
    EXPECT_EQ(DecodeAll(*dir_ / "missing.mp3").result, kDecoderInputOpenFailed);
    const std::string text = *dir_ / "text.mp3";
    WriteFileBytes(text, std::string(5000, 'a'));
    EXPECT_EQ(DecodeAll(text).result, kDecoderInputOpenFailed);
    const std::string empty = *dir_ / "empty.mp3";
    WriteFileBytes(empty, "");
    EXPECT_EQ(DecodeAll(empty).result, kDecoderInputOpenFailed);
}

}  // namespace
}  // namespace pulsegrid
