#include "scan/file_scan.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "scan/decoder.h"
#include "support/fixtures.h"

namespace pulsegrid {
namespace {

using fixtures::EncodeMp3;
using fixtures::TempDir;
using fixtures::WriteFileBytes;

class FileScanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = std::make_unique<TempDir>(); }
    static void TearDownTestSuite() {
        made_.clear();
        dir_.reset();
    }

    // Encodes a fixture on first use (once per test process).
    static std::string Make(const std::string& name, const std::function<fixtures::Pcm()>& pcm,
                            const std::vector<std::string>& lameArgs) {
        const std::string path = *dir_ / name;
        if (made_.insert(name).second)
            EncodeMp3(pcm(), path, lameArgs);
        return path;
    }

    static std::string Drums(double bpm) {
        return Make("drums" + std::to_string(static_cast<int>(bpm)) + ".mp3",
                    [bpm] { return fixtures::SynthDrums(bpm, 12.0); }, {"-b", "128"});
    }
    static std::string Drums8k() {
        return Make("drums128-8k.mp3", [] { return fixtures::SynthDrums(128, 12.0, 8000, 1); },
                    {"--resample", "8", "-m", "m", "-b", "16"});
    }
    // 75 seconds at 22.05 kHz: the frame limits of 30 and 60 are 60 and 120 s of it.
    static std::string Long22k() {
        return Make("long22k.mp3", [] { return fixtures::SynthDrums(120, 75.0, 22050, 1); },
                    {"--resample", "22.05", "-m", "m", "-b", "32"});
    }
    static std::string VbrBare() {
        return Make("vbr-bare.mp3", [] { return fixtures::SynthDrums(120, 12.0); },
                    {"-V", "2", "-t"});
    }

    // The last sample counter value (in thousands of frames) of a scan, -1 for none.
    static long LastCounter(const std::string& path, ScanTime time, int* calls = nullptr,
                            float* bpm = nullptr) {
        long last = -1;
        int count = 0;
        StreamInfo info;
        const float value = ScanFileBpm(path, info, time, [&](const std::string& text) {
            EXPECT_EQ(text.substr(0, 1), " ");
            EXPECT_EQ(text.substr(text.size() - 2), " k");
            const long v = std::strtol(text.c_str(), nullptr, 10);
            EXPECT_GT(v, last);
            last = v;
            ++count;
        });
        if (calls)
            *calls = count;
        if (bpm)
            *bpm = value;
        return last;
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::set<std::string> made_;
};

TEST_F(FileScanTest, FindsTheTempoOfDrumPatterns) {
    struct Case {
        double bpm;
        double reported;  // what SoundTouch reports for this pattern
    };
    // SoundTouch 2.3.2 reports a third of the tempo for this pattern at 174 BPM (the
    // hi-hat eighths and the snare back beat make 3 beats its strongest period).
    for (const Case c :
         {Case{90, 90}, Case{120, 120}, Case{128, 128}, Case{140, 140}, Case{174, 174.0 / 3}}) {
        SCOPED_TRACE(c.bpm);
        StreamInfo info;
        EXPECT_NEAR(ScanFileBpm(Drums(c.bpm), info, ScanTime::k30Seconds), c.reported, 1.0);
        EXPECT_EQ(info.sampleRate, 44100);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.durationSeconds, 12);
    }
    StreamInfo info;
    EXPECT_NEAR(ScanFileBpm(Drums8k(), info, ScanTime::kEntireFile), 128, 1.0);
    EXPECT_EQ(info.sampleRate, 8000);
    EXPECT_EQ(info.channels, 1);
}

TEST_F(FileScanTest, LimitsCountDecodedFramesNotSeconds) {
    const std::string path = Long22k();
    // 576 frames per decode call at 22.05 kHz: the counter moves by 57.6 k per 100 calls.
    const long at30 = LastCounter(path, ScanTime::k30Seconds);
    EXPECT_LE(at30, 1323);
    EXPECT_GE(at30, 1323 - 58);
    // 60 asks for more than the file holds: decoded to its end, like "Entire File".
    const long at60 = LastCounter(path, ScanTime::k60Seconds);
    const long all = LastCounter(path, ScanTime::kEntireFile);
    EXPECT_EQ(at60, all);
    EXPECT_GE(all, 75 * 22050 / 1000 - 58);
    EXPECT_LE(all, 75 * 22050 / 1000 + 1);

    int calls = 0;
    float bpm = -1;
    EXPECT_EQ(LastCounter(path, ScanTime::kNone, &calls, &bpm), -1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(bpm, 0.0f);  // one buffer is too short for a tempo
}

TEST_F(FileScanTest, CounterAppearsAfterEvery100DecodeCalls) {
    // 12 s at 44.1 kHz is 460 or 461 frames of 1152: counter after calls 101 to 401.
    int calls = 0;
    float bpm = 0;
    const long last = LastCounter(Drums(120), ScanTime::kEntireFile, &calls, &bpm);
    EXPECT_EQ(calls, 4);
    EXPECT_GE(last, 401 * 1152 / 1000 - 2);
    EXPECT_LE(last, 401 * 1152 / 1000);
    EXPECT_NEAR(bpm, 120, 1.0);
    EXPECT_EQ(SampleCounterText(116352), " 116 k");
    EXPECT_EQ(SampleCounterText(999), " 0 k");
}

// The counter texts are the totals after successful decode calls 101, 201, 301, ...,
// as an independent decode of the same file counts them.
TEST_F(FileScanTest, CounterTextsAreTheTotalsAfterCall101And201) {
    const std::string path = Drums(120);
    Decoder* decoder = nullptr;
    ASSERT_EQ(decoder_new(&decoder), kDecoderSuccess);
    DecoderModule codec, input;
    mpeg_codec_module_register(&codec);
    decoder_codec_module_register(decoder, &codec);
    file_input_module_register(&input);
    decoder_input_module_register(decoder, &input);
    ASSERT_EQ(decoder_input_new(decoder, path.c_str(), kDecoderAnyInputModule), kDecoderSuccess);
    ASSERT_EQ(decoder_input_open(decoder), kDecoderSuccess);
    std::vector<std::string> expected;
    uint64_t total = 0;
    for (int calls = 0;;) {
        const int r = decoder_decode(decoder, nullptr);
        if (r == kDecoderNewFormat || r == kDecoderNeedMore)
            continue;
        if (r != kDecoderSuccess)
            break;
        total += decoder_output_buffer(decoder)->frames;
        if (++calls % 100 == 1 && calls > 1)
            expected.push_back(SampleCounterText(total));
    }
    decoder_delete(decoder);
    ASSERT_GE(expected.size(), 3u);

    std::vector<std::string> shown;
    StreamInfo info;
    ScanFileBpm(path, info, ScanTime::kEntireFile,
                [&](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(shown, expected);
}

TEST_F(FileScanTest, EveryFailureGivesZero) {
    StreamInfo info;
    EXPECT_EQ(ScanFileBpm(*dir_ / "missing.mp3", info, ScanTime::k30Seconds), 0.0f);
    const std::string text = *dir_ / "notes.mp3";
    WriteFileBytes(text, std::string(20000, 'n'));
    EXPECT_EQ(ScanFileBpm(text, info, ScanTime::k30Seconds), 0.0f);
    // The decoder can play it, but the reader gives it no duration: not decoded.
    int calls = 0;
    EXPECT_EQ(LastCounter(VbrBare(), ScanTime::kEntireFile, &calls), -1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ScanFileBpm(VbrBare(), info, ScanTime::kEntireFile), 0.0f);
    // Not named ...mp3.
    const std::string renamed = *dir_ / "drums.wav";
    WriteFileBytes(renamed, fixtures::ReadFileBytes(Drums(120)));
    EXPECT_EQ(ScanFileBpm(renamed, info, ScanTime::k30Seconds), 0.0f);
    EXPECT_EQ(ScanFileBpm(dir_->path().string(), info, ScanTime::k30Seconds), 0.0f);
}

// A named pipe called *.mp3 with no writer would block the scan for ever.
TEST_F(FileScanTest, NamedPipeGivesZeroWithoutWaiting) {
    const std::string fifo = *dir_ / "pipe.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto scan = std::async(std::launch::async, [&] {
        StreamInfo info;
        Mp3StreamInfo streamInfo;
        const int read = Mp3StreamReader::Create()->Read(fifo, 10, streamInfo);
        return std::make_pair(ScanFileBpm(fifo, info, ScanTime::kEntireFile), read);
    });
    if (scan.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Give the blocked open a writer and an end, so the test can finish.
        for (int i = 0; i < 2; ++i) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "the scan of a named pipe blocked";
    }
    const auto [bpm, read] = scan.get();
    EXPECT_EQ(bpm, 0.0f);
    EXPECT_EQ(read, kStreamOpenFailed);
}

TEST(ConvertPcmToFloatTest, ScalesAndMatchesTheDetectorsChannels) {
    const int16_t stereo[] = {-32768, 16384, 100, 300};
    std::vector<float> out;
    ConvertPcmToFloat(stereo, 2, 2, 2, out);
    ASSERT_GE(out.size(), 4u);
    EXPECT_FLOAT_EQ(out[0], -1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    ConvertPcmToFloat(stereo, 2, 2, 1, out);
    EXPECT_FLOAT_EQ(out[0], -0.25f);
    EXPECT_FLOAT_EQ(out[1], 200.0f / 32768);
    const int16_t mono[] = {8192, -8192};
    ConvertPcmToFloat(mono, 2, 1, 2, out);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[2], -0.25f);
    EXPECT_FLOAT_EQ(out[3], -0.25f);
}

}  // namespace
}  // namespace pulsegrid
