#include "scan/mp3_stream_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "support/fixtures.h"

namespace pulsegrid {
namespace {

using fixtures::EncodeMp3;
using fixtures::ReadFileBytes;
using fixtures::TempDir;
using fixtures::WriteFileBytes;

constexpr double kSeconds = 3.0;

// What one fixture was encoded with.
struct Encoded {
    std::string path;
    int rate;
    int channels;
    int version;  // stream info code: 1 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
};

std::string BigEndianBytes(uint32_t word) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((word >> (24 - 8 * i)) & 0xFF);
    return out;
}

// A frame of `length` bytes: the header word, then zeros.
std::string Frame(uint32_t header, size_t length) {
    std::string frame = BigEndianBytes(header);
    frame.resize(length, '\0');
    return frame;
}

// MPEG-1 Layer III, 128 kbit/s, 48 kHz, stereo: 384-byte frames.
constexpr uint32_t k48kHeader = 0xFFFB9400;
// The same with the padding bit set: not a valid header for this reader.
constexpr uint32_t k48kPaddedHeader = 0xFFFB9600;
// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo, no padding: 417-byte frames.
constexpr uint32_t k44kHeader = 0xFFFB9000;

std::string Frames48k(int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += Frame(k48kHeader, 384);
    return out;
}

int ReadInfo(const std::string& path, Mp3StreamInfo& info, int limit = 10) {
    auto reader = Mp3StreamReader::Create();
    return reader->Read(path, limit, info);
}

// The encoded fixtures: made on first use, once per test process.
struct FixtureRecipe {
    int rate;
    int channels;
    int version;
    std::vector<std::string> lameArgs;
};

const std::map<std::string, FixtureRecipe>& FixtureRecipes() {
    static const std::map<std::string, FixtureRecipe> recipes = {
        {"cbr44s.mp3", {44100, 2, 1, {"--resample", "44.1", "-b", "128"}}},
        {"cbr44m.mp3", {44100, 1, 1, {"--resample", "44.1", "-m", "m", "-b", "64"}}},
        {"cbr48.mp3", {48000, 2, 1, {"--resample", "48", "-b", "160"}}},
        {"cbr32.mp3", {32000, 2, 1, {"--resample", "32", "-b", "96"}}},
        {"mpeg2-22.mp3", {22050, 2, 2, {"--resample", "22.05", "-b", "64"}}},
        {"mpeg2-24.mp3", {24000, 1, 2, {"--resample", "24", "-m", "m", "-b", "48"}}},
        {"mpeg2-16.mp3", {16000, 2, 2, {"--resample", "16", "-b", "32"}}},
        {"mpeg25-11.mp3", {11025, 2, 0, {"--resample", "11.025", "-b", "24"}}},
        {"mpeg25-8.mp3", {8000, 1, 0, {"--resample", "8", "-m", "m", "-b", "16"}}},
        {"vbr-xing.MP3", {44100, 2, 1, {"--resample", "44.1", "-V", "2"}}},
        {"vbr-bare.mp3", {44100, 2, 1, {"--resample", "44.1", "-V", "2", "-t"}}},
        {"id3v1.mp3",
         {44100,
          2,
          1,
          {"--resample", "44.1", "-b", "128", "--id3v1-only", "--tt", "Night Drive  ", "--ta",
           "The Metronomes", "--tl", "Tempo", "--ty", "1999"}}},
        {"id3v2.mp3",
         {44100,
          2,
          1,
          {"--resample", "44.1", "-b", "128", "--id3v2-only", "--tt", "Night Drive", "--ta",
           "The Metronomes", "--pad-id3v2-size", "5000"}}},
    };
    return recipes;
}

class Mp3StreamReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = std::make_unique<TempDir>(); }
    static void TearDownTestSuite() {
        files_.clear();
        dir_.reset();
    }

    static const Encoded& File(const std::string& name) {
        auto found = files_.find(name);
        if (found != files_.end())
            return found->second;
        const FixtureRecipe& recipe = FixtureRecipes().at(name);
        const std::string path = *dir_ / name;
        EncodeMp3(fixtures::SynthDrums(120, kSeconds, recipe.rate, recipe.channels), path,
                  recipe.lameArgs);
        return files_[name] = {path, recipe.rate, recipe.channels, recipe.version};
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::map<std::string, Encoded> files_;
};

TEST(Mp3FrameHeaderTest, DecodesFieldsAndComputesFrameLength) {
    const Mp3FrameHeader h = DecodeFrameHeader(0xFFFB9264);
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.layer, 1);
    EXPECT_EQ(h.protection, 1);
    EXPECT_EQ(h.bitrateIndex, 9);
    EXPECT_EQ(h.samplingIndex, 0);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.channelMode, 1);
    EXPECT_EQ(h.modeExtension, 2);
    EXPECT_TRUE(IsValidFrameHeader(h));
    EXPECT_EQ(FrameBitrateKbps(h), 128);
    EXPECT_EQ(FrameSampleRate(h), 44100);
    EXPECT_EQ(FrameSamples(h), 1152);
    EXPECT_EQ(FrameLength(h), 418);

    // MPEG-2.5, 8 kHz, 16 kbit/s, mono: 576 samples, 144 bytes.
    const Mp3FrameHeader low = DecodeFrameHeader(0xFFE328C4);
    EXPECT_EQ(low.version, 2);
    EXPECT_TRUE(IsValidFrameHeader(low));
    EXPECT_EQ(FrameSampleRate(low), 8000);
    EXPECT_EQ(FrameSamples(low), 576);
    EXPECT_EQ(FrameLength(low), 144);
}

TEST(Mp3FrameHeaderTest, RejectsInvalidHeaders) {
    EXPECT_FALSE(IsValidFrameHeader(DecodeFrameHeader(k48kPaddedHeader)));
    EXPECT_TRUE(IsValidFrameHeader(DecodeFrameHeader(k48kHeader)));
    EXPECT_FALSE(IsValidFrameHeader(DecodeFrameHeader(0xFFFB0000)));  // free format
    EXPECT_FALSE(IsValidFrameHeader(DecodeFrameHeader(0xFFFBF000)));  // bitrate index 15
    EXPECT_FALSE(IsValidFrameHeader(DecodeFrameHeader(0xFFF99000)));  // layer 0
    EXPECT_FALSE(IsValidFrameHeader(DecodeFrameHeader(0xFFFB9C00)));  // sampling index 3
    EXPECT_FALSE(IsValidFrameHeader(DecodeFrameHeader(0xFFEB9000)));  // reserved version
    EXPECT_FALSE(IsValidFrameHeader(DecodeFrameHeader(0xFFE59000)));  // MPEG-2.5 Layer II
    // MPEG-1 Layer II: 32 kbit/s needs mono, 384 kbit/s forbids it.
    EXPECT_FALSE(IsValidFrameHeader(DecodeFrameHeader(0xFFFD1000)));
    EXPECT_TRUE(IsValidFrameHeader(DecodeFrameHeader(0xFFFD10C0)));
    EXPECT_FALSE(IsValidFrameHeader(DecodeFrameHeader(0xFFFDE0C0)));
    EXPECT_TRUE(IsValidFrameHeader(DecodeFrameHeader(0xFFFDE000)));
}

TEST(Mp3FrameHeaderTest, FrameLengthOfEachLayer) {
    // MPEG-1 Layer I, 32 kHz, 384 kbit/s, padded: (12000 * 384 / 32000 + 0) * 4, the
    // padding bit counting only at sampling index 0.
    EXPECT_EQ(FrameLength(DecodeFrameHeader(0xFFFFCA00)), 576);
    // MPEG-1 Layer I, 44.1 kHz, 32 kbit/s, padded: (8 + 1) * 4 bytes.
    const Mp3FrameHeader layer1 = DecodeFrameHeader(0xFFFF1200);
    EXPECT_TRUE(IsValidFrameHeader(layer1));
    EXPECT_EQ(FrameSamples(layer1), 384);
    EXPECT_EQ(FrameLength(layer1), 36);
    // MPEG-1 Layer II, 44.1 kHz, 192 kbit/s, padded: 626 + 1.
    const Mp3FrameHeader layer2 = DecodeFrameHeader(0xFFFDA200);
    EXPECT_EQ(FrameSamples(layer2), 1152);
    EXPECT_EQ(FrameLength(layer2), 627);
    // MPEG-2 Layer III, 22.05 kHz, 64 kbit/s, padded: 417 halved, then + 1.
    const Mp3FrameHeader mpeg2 = DecodeFrameHeader(0xFFF38200);
    EXPECT_EQ(FrameBitrateKbps(mpeg2), 64);
    EXPECT_EQ(FrameLength(mpeg2), 209);
    // MPEG-2 Layer I uses the MPEG-2 row: index 12 is 192 kbit/s, (12000 * 192 / 24000) * 4.
    EXPECT_EQ(FrameLength(DecodeFrameHeader(0xFFF7C400)), 384);
}

TEST_F(Mp3StreamReaderTest, ReportsWhatTheEncoderWasAskedFor) {
    for (const char* name : {"cbr44s.mp3", "cbr44m.mp3", "cbr48.mp3", "cbr32.mp3", "mpeg2-22.mp3",
                             "mpeg2-24.mp3", "mpeg2-16.mp3", "mpeg25-11.mp3", "mpeg25-8.mp3"}) {
        SCOPED_TRACE(name);
        const Encoded& e = File(name);
        Mp3StreamInfo info;
        ASSERT_EQ(ReadInfo(e.path, info), kStreamOk);
        EXPECT_EQ(info.sampleRate, e.rate);
        EXPECT_EQ(info.channels, e.channels);
        EXPECT_EQ(info.version, e.version);
        EXPECT_EQ(info.layer, 3);
        EXPECT_EQ(info.frameCount, 10);
        EXPECT_EQ(info.flags, 0u);
        // The encoder adds up to a few frames of delay and padding.
        EXPECT_NEAR(info.durationMs, kSeconds * 1000, 250);

        StreamInfo result;
        ASSERT_TRUE(ReadStreamInfo(e.path, result).ok());
        EXPECT_EQ(result.sampleRate, e.rate);
        EXPECT_EQ(result.channels, e.channels);
        EXPECT_EQ(result.bitrateKbps, info.bitrate / 1000);
        EXPECT_EQ(result.durationSeconds, info.durationMs / 1000);
    }
    Mp3StreamInfo info;
    ReadInfo(File("cbr44s.mp3").path, info);
    EXPECT_EQ(info.bitrate, 128000);
    EXPECT_EQ(info.channelMode, 1);  // lame's joint stereo
    ReadInfo(File("mpeg25-8.mp3").path, info);
    EXPECT_EQ(info.bitrate, 16000);
    EXPECT_EQ(info.channelMode, 3);
}

TEST_F(Mp3StreamReaderTest, VbrDurationComesFromTheXingHeader) {
    const Encoded& e = File("vbr-xing.MP3");
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(e.path, info), kStreamOk);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_TRUE(info.flags & kVariesBitrate);
    EXPECT_NEAR(info.durationMs, kSeconds * 1000, 250);
    // Bitrate = payload / whole seconds × 8.
    const int64_t size = static_cast<int64_t>(ReadFileBytes(e.path).size());
    EXPECT_EQ(info.bitrate, size / (info.durationMs / 1000) * 8);

    StreamInfo result;
    EXPECT_TRUE(ReadStreamInfo(e.path, result).ok());  // upper-case MP3 passes the name test
}

TEST_F(Mp3StreamReaderTest, VbrWithoutHeaderHasNoDuration) {
    const Encoded& e = File("vbr-bare.mp3");
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(e.path, info), kStreamOk);
    ASSERT_TRUE(info.flags & kVariesBitrate) << "the fixture's first frames must vary";
    EXPECT_EQ(info.bitrate, -1);
    EXPECT_EQ(info.durationMs, 0);
    EXPECT_EQ(info.sampleRate, 44100);
    StreamInfo result;
    const ScanStatus status = ReadStreamInfo(e.path, result);
    EXPECT_EQ(status.outcome, ScanOutcome::kNoLength);
    EXPECT_NE(status.message.find("Xing"), std::string::npos) << status.message;
}

TEST_F(Mp3StreamReaderTest, TagsAreNotCountedAsAudio) {
    Mp3StreamInfo info;
    auto reader = Mp3StreamReader::Create();
    ASSERT_EQ(reader->Read(File("id3v1.mp3").path, 10, info), kStreamOk);
    EXPECT_EQ(info.flags & kHasId3v1, kHasId3v1);
    EXPECT_NEAR(info.durationMs, kSeconds * 1000, 250);

    ASSERT_EQ(reader->Read(File("id3v2.mp3").path, 10, info), kStreamOk);
    EXPECT_EQ(info.flags, kHasId3v2);
    EXPECT_EQ(info.sampleRate, 44100);
    // The tag (over 5000 bytes of it) is not counted as audio.
    EXPECT_NEAR(info.durationMs, kSeconds * 1000, 250);
}

TEST_F(Mp3StreamReaderTest, Id3v1TagShortensThePayload) {
    const std::string path = *dir_ / "v1-tagged.mp3";
    std::string tag = "TAG" + std::string(30, ' ') + "Artist";
    tag.resize(128, '\0');
    WriteFileBytes(path, Frames48k(12) + tag);
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.flags, kHasId3v1);
    // 12 frames of 384 bytes at 16000 bytes/s: the tag's 128 bytes are not audio.
    EXPECT_EQ(info.durationMs, 12 * 384 * 1000 / 16000);
}

TEST_F(Mp3StreamReaderTest, FindsTheFirstFrameAfterJunk) {
    std::string junk;
    uint32_t x = 2463534242u;
    for (int i = 0; i < 5000; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        junk.push_back(static_cast<char>(x & 0xFF));
    }
    // A lone sync with a plausible header whose successor is missing.
    junk += BigEndianBytes(k44kHeader) + std::string(600, '\x11');
    const std::string path = *dir_ / "junk.mp3";
    WriteFileBytes(path, junk + ReadFileBytes(File("cbr48.mp3").path));
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.bitrate, 160000);
}

TEST_F(Mp3StreamReaderTest, PaddedHeaderAt48kHzIsSkipped) {
    const std::string path = *dir_ / "padded48.mp3";
    WriteFileBytes(path, Frame(k48kPaddedHeader, 385) + Frames48k(12));
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.frameCount, 10);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.flags, 0u);

    // Only padded headers: no frame at all.
    std::string padded;
    for (int i = 0; i < 12; ++i)
        padded += Frame(k48kPaddedHeader, 385);
    WriteFileBytes(path, padded);
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.frameCount, 0);
    EXPECT_EQ(info.sampleRate, -1);
    StreamInfo result;
    const ScanStatus status = ReadStreamInfo(path, result);
    EXPECT_EQ(status.outcome, ScanOutcome::kNotMp3);
    EXPECT_EQ(status.message, "not an MP3 file (no MPEG audio stream found)");
}

TEST_F(Mp3StreamReaderTest, TruncatedFilesAndShortFiles) {
    const std::string whole = ReadFileBytes(File("cbr44s.mp3").path);
    const std::string path = *dir_ / "truncated.mp3";
    WriteFileBytes(path, whole.substr(0, whole.size() / 2));
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_NEAR(info.durationMs, kSeconds * 500, 150);

    // Cut inside the fourth frame: the frames up to the end of file count.
    WriteFileBytes(path, whole.substr(0, 417 * 3 + 200));
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.frameCount, 4);
    EXPECT_EQ(info.sampleRate, 44100);

    // Shorter than an ID3v1 tag: not taken for one even though it starts with "TAG".
    const std::string tiny = *dir_ / "tiny.mp3";
    WriteFileBytes(tiny, "TAG" + std::string(97, 'x'));
    ASSERT_EQ(ReadInfo(tiny, info), kStreamOk);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.frameCount, 0);
    StreamInfo result;
    EXPECT_EQ(ReadStreamInfo(tiny, result).outcome, ScanOutcome::kNotMp3);

    WriteFileBytes(tiny, "");
    EXPECT_EQ(ReadInfo(tiny, info), kStreamOk);
    EXPECT_EQ(ReadStreamInfo(tiny, result).outcome, ScanOutcome::kNotMp3);
}

TEST_F(Mp3StreamReaderTest, NameAndOpenFailures) {
    StreamInfo result;
    const std::string mp2 = *dir_ / "copy.mp2";
    WriteFileBytes(mp2, ReadFileBytes(File("cbr44s.mp3").path));
    const ScanStatus wrongName = ReadStreamInfo(mp2, result);
    EXPECT_EQ(wrongName.outcome, ScanOutcome::kNotMp3);
    EXPECT_EQ(wrongName.message, "not an MP3 file (the name does not end in mp3)");
    const std::string noDot = *dir_ / "copymp3";
    WriteFileBytes(noDot, ReadFileBytes(File("cbr44s.mp3").path));
    EXPECT_TRUE(ReadStreamInfo(noDot, result).ok());
    EXPECT_EQ(ReadStreamInfo("p3", result).outcome, ScanOutcome::kNotMp3);

    Mp3StreamInfo info;
    EXPECT_EQ(ReadInfo(*dir_ / "missing.mp3", info), kStreamNotFound);
    EXPECT_EQ(ReadInfo(dir_->path().string(), info), kStreamOpenFailed);
    const ScanStatus missing = ReadStreamInfo(*dir_ / "missing.mp3", result);
    EXPECT_EQ(missing.outcome, ScanOutcome::kUnreadable);
    EXPECT_EQ(missing.message, "No such file or directory");
}

TEST_F(Mp3StreamReaderTest, XingWithoutFrameCountIsIgnored) {
    std::string first = Frame(k48kHeader, 384);
    first.replace(36, 12, "Xing" + BigEndianBytes(0x0E) + BigEndianBytes(5000));
    const std::string path = *dir_ / "xing-noframes.mp3";
    WriteFileBytes(path, first + Frames48k(11));
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.durationMs, 12 * 384 * 1000 / 16000);  // from the payload
    EXPECT_EQ(info.bitrate, 128000);
}

TEST_F(Mp3StreamReaderTest, VbriHeaderGivesDuration) {
    std::string first = Frame(k48kHeader, 384);
    first.replace(36, 18, "VBRI" + std::string(10, '\0') + BigEndianBytes(2500));
    const std::string path = *dir_ / "vbri.mp3";
    WriteFileBytes(path, first + Frames48k(11));
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.durationMs, 60000);  // 2500 × 1152 / 48000 s
    EXPECT_EQ(info.bitrate, 12 * 384 / 60 * 8);
}

// Crafted sizes must not give a negative or wrapped duration.
TEST_F(Mp3StreamReaderTest, CraftedSizesStayInRange) {
    // A frame count whose duration does not fit 32 bits.
    std::string first = Frame(k48kHeader, 384);
    first.replace(36, 12, "Xing" + BigEndianBytes(0x01) + BigEndianBytes(0x7FFFFFFF));
    const std::string path = *dir_ / "huge-count.mp3";
    WriteFileBytes(path, first + Frames48k(11));
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_GT(info.durationMs, 0);

    // An ID3v2 tag that ends inside the ID3v1 tag, whose comment holds frame headers.
    std::string tag =
        "TAG" + std::string(94, ' ') + BigEndianBytes(k48kHeader) + BigEndianBytes(k48kHeader);
    tag.resize(128, '\0');
    std::string bytes = "ID3\x03" + std::string(2, '\0');
    const uint32_t size = 12 * 384 + 80;  // synchsafe below 2^21
    bytes += std::string(1, '\0') + static_cast<char>((size >> 14) & 0x7F) +
             static_cast<char>((size >> 7) & 0x7F) + static_cast<char>(size & 0x7F);
    bytes += Frames48k(12) + tag;
    WriteFileBytes(path, bytes);
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_GE(info.durationMs, 0);
    StreamInfo result;
    EXPECT_FALSE(ReadStreamInfo(path, result).ok());

    // A tag size far past the end of the file.
    bytes.replace(6, 4, "\x7F\x7F\x7F\x7F");
    WriteFileBytes(path, bytes);
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.frameCount, 0);
    EXPECT_EQ(ReadStreamInfo(path, result).outcome, ScanOutcome::kNotMp3);
}

// Frames that mix MPEG versions under one bitrate index have no one bitrate: such a
// stream gets no duration (not a negative one) and is not usable.
TEST_F(Mp3StreamReaderTest, MixedVersionsWithOneBitrateIndexAreNotUsable) {
    constexpr uint32_t kMpeg2Header = 0xFFF39400;  // MPEG-2, 24 kHz, index 9: 240 bytes
    std::string bytes = Frames48k(2);
    for (int i = 0; i < 10; ++i)
        bytes += Frame(kMpeg2Header, 240);
    const std::string path = *dir_ / "mixed.mp3";
    WriteFileBytes(path, bytes);
    Mp3StreamInfo info;
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.frameCount, 10);
    EXPECT_EQ(info.flags, kVariesVersion);
    EXPECT_EQ(info.version, -1);
    EXPECT_EQ(info.bitrate, -1);
    EXPECT_EQ(info.durationMs, 0);
    StreamInfo result;
    EXPECT_EQ(ReadStreamInfo(path, result).outcome, ScanOutcome::kNoLength);
}

TEST_F(Mp3StreamReaderTest, WalksEveryFrameWithoutLimit) {
    Mp3StreamInfo info;
    const std::string path = *dir_ / "all.mp3";
    WriteFileBytes(path, Frames48k(40));
    ASSERT_EQ(ReadInfo(path, info, 0), kStreamOk);
    EXPECT_EQ(info.frameCount, 40);
    EXPECT_NEAR(info.durationMs, 40 * 24, 1);
}

// The walk accepts a first header, and the first after a lost sync, only when a valid
// header follows at its frame end (or the file ends there); the four bytes read for that
// check stay consumed when they are no header. Once confirmed, frames are taken as found.
TEST_F(Mp3StreamReaderTest, FrameWalkConfirmsOnlyAfterALostSync) {
    const std::string path = *dir_ / "walk.mp3";
    Mp3StreamInfo info;

    // The third frame is followed by 50 stray bytes: still counted, since the sync was
    // never lost before it; the fourth is checked against the fifth.
    WriteFileBytes(path, Frames48k(3) + std::string(50, '\0') + Frames48k(2));
    ASSERT_EQ(ReadInfo(path, info, 0), kStreamOk);
    EXPECT_EQ(info.frameCount, 5);
    EXPECT_EQ(info.durationMs, 5 * 24);

    // One frame, then the end of the file (or a part of a header): the last frame counts.
    WriteFileBytes(path, Frames48k(1));
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.frameCount, 1);
    EXPECT_EQ(info.sampleRate, 48000);
    WriteFileBytes(path, Frames48k(1) + "\xFF\xFB");
    ASSERT_EQ(ReadInfo(path, info), kStreamOk);
    EXPECT_EQ(info.frameCount, 1);

    // A 44.1 kHz header whose frame end falls inside the first real frame: it is dropped,
    // and the search goes on after the four bytes read there, past that first frame.
    WriteFileBytes(path, Frame(k44kHeader, 100) + Frames48k(4));
    ASSERT_EQ(ReadInfo(path, info, 0), kStreamOk);
    EXPECT_EQ(info.frameCount, 3);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.flags, 0u);
}

// Where the VBR tag sits depends on version and channel mode; Xing durations use whole
// milliseconds per frame, VBRI durations are computed in floating point.
TEST_F(Mp3StreamReaderTest, VbrTagOffsetsAndDurations) {
    struct Case {
        const char* what;
        uint32_t header;
        size_t length;
        size_t at;
        std::string tag;
        int64_t durationMs;
    };
    const std::string xing = "Xing" + BigEndianBytes(0x0F) + BigEndianBytes(1000);
    const std::string lame = "Lame" + BigEndianBytes(0x01) + BigEndianBytes(1000);
    const std::string vbri = "VBRI" + std::string(10, '\0') + BigEndianBytes(1000);
    const Case cases[] = {
        {"MPEG-1 stereo", k44kHeader, 417, 36, xing, 1000 * 26},
        {"MPEG-1 stereo Lame", k44kHeader, 417, 36, lame, 1000 * 26},
        {"MPEG-1 mono", 0xFFFB90C0, 417, 21, xing, 1000 * 26},
        {"MPEG-2 stereo", 0xFFF39000, 261, 21, xing, 1000 * 26},
        {"MPEG-2 mono", 0xFFF390C0, 261, 13, xing, 1000 * 26},
        {"MPEG-1 stereo VBRI", k44kHeader, 417, 36, vbri, 26122},
        {"MPEG-2 mono VBRI", 0xFFF390C0, 261, 13, vbri, 26122},
    };
    const std::string path = *dir_ / "vbr-tag.mp3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(FrameLength(DecodeFrameHeader(c.header)), static_cast<int>(c.length));
        std::string bytes;
        for (int i = 0; i < 12; ++i)
            bytes += Frame(c.header, c.length);
        bytes.replace(c.at, c.tag.size(), c.tag);
        WriteFileBytes(path, bytes);
        Mp3StreamInfo info;
        ASSERT_EQ(ReadInfo(path, info), kStreamOk);
        EXPECT_EQ(info.frameCount, 10);
        EXPECT_EQ(info.durationMs, c.durationMs);
        EXPECT_EQ(info.bitrate, static_cast<int64_t>(bytes.size()) / 26 * 8);
        StreamInfo result;
        ASSERT_TRUE(ReadStreamInfo(path, result).ok());
        EXPECT_EQ(result.durationSeconds, 26);
        EXPECT_EQ(result.bitrateKbps, static_cast<int>(bytes.size() / 26 * 8 / 1000));
    }
}

}  // namespace
}  // namespace pulsegrid
