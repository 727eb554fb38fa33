#include "scan/file_scan.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
        FileScanOptions options;
        options.time = time;
        options.onProgress = [&](uint64_t frames) {
            const long v = static_cast<long>(frames / 1000);
            EXPECT_GT(v, last);
            last = v;
            ++count;
        };
        const TempoResult result = ScanFile(path, info, options);
        if (calls)
            *calls = count;
        if (bpm)
            *bpm = result.bpm;
        return last;
    }

    static TempoResult Scan(const std::string& path, ScanTime time, bool decodeAhead = false,
                            StreamInfo* info = nullptr) {
        StreamInfo local;
        FileScanOptions options;
        options.time = time;
        options.decodeAhead = decodeAhead;
        return ScanFile(path, info ? *info : local, options);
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
        const TempoResult result = Scan(Drums(c.bpm), ScanTime::k30Seconds, false, &info);
        EXPECT_TRUE(result.status.ok()) << result.status.message;
        EXPECT_NEAR(result.bpm, c.reported, 1.0);
        EXPECT_EQ(info.sampleRate, 44100);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.durationSeconds, 12);
    }
    StreamInfo info;
    EXPECT_NEAR(Scan(Drums8k(), ScanTime::kEntireFile, false, &info).bpm, 128, 1.0);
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

// The counter shows the totals after successful decode calls 101, 201, 301, ..., as an
// independent decode of the same file counts them, with either way of decoding.
TEST_F(FileScanTest, CounterShowsTheTotalsAfterCall101And201) {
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
    std::vector<uint64_t> expected;
    uint64_t total = 0;
    for (int calls = 0;;) {
        const int r = decoder_decode(decoder, nullptr);
        if (r == kDecoderNewFormat || r == kDecoderNeedMore)
            continue;
        if (r != kDecoderSuccess)
            break;
        total += decoder_output_buffer(decoder)->frames;
        if (++calls % 100 == 1 && calls > 1)
            expected.push_back(total);
    }
    decoder_delete(decoder);
    // 12 s at 44.1 kHz is 460 or 461 frames of 1152: counter after calls 101 to 401.
    ASSERT_EQ(expected.size(), 4u);

    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        std::vector<uint64_t> shown;
        StreamInfo info;
        FileScanOptions options;
        options.decodeAhead = ahead;
        options.onProgress = [&](uint64_t frames) { shown.push_back(frames); };
        const TempoResult result = ScanFile(path, info, options);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(result.framesDecoded, total);
        EXPECT_NEAR(result.bpm, 120, 1.0);
    }
    EXPECT_EQ(SampleCounterText(116352), " 116 k");
    EXPECT_EQ(SampleCounterText(999), " 0 k");
}

TEST_F(FileScanTest, EveryFailureHasItsOwnOutcome) {
    struct Case {
        std::string path;
        ScanOutcome outcome;
        std::string message;  // "" for the outcome's own text
    };
    const std::string text = *dir_ / "notes.mp3";
    WriteFileBytes(text, std::string(20000, 'n'));
    const std::string renamed = *dir_ / "drums.wav";
    WriteFileBytes(renamed, fixtures::ReadFileBytes(Drums(120)));
    const Case cases[] = {
        {*dir_ / "missing.mp3", ScanOutcome::kUnreadable, "No such file or directory"},
        {text, ScanOutcome::kNotMp3, "not an MP3 file (no MPEG audio stream found)"},
        {renamed, ScanOutcome::kNotMp3, "not an MP3 file (the name does not end in mp3)"},
        // The decoder could play it, but its length cannot be told: not decoded.
        {VbrBare(), ScanOutcome::kNoLength, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int calls = 0;
        StreamInfo info;
        FileScanOptions options;
        options.onProgress = [&](uint64_t) { ++calls; };
        const TempoResult result = ScanFile(c.path, info, options);
        EXPECT_EQ(result.status.outcome, c.outcome);
        EXPECT_EQ(result.status.message, c.message.empty() ? OutcomeText(c.outcome) : c.message);
        EXPECT_EQ(result.bpm, 0.0f);
        EXPECT_EQ(result.framesDecoded, 0u);
        EXPECT_EQ(calls, 0);
    }
    const std::string folder = *dir_ / "folder.mp3";
    std::filesystem::create_directory(folder);
    const TempoResult result = Scan(folder, ScanTime::kEntireFile);
    EXPECT_EQ(result.status.outcome, ScanOutcome::kUnreadable);
    EXPECT_EQ(result.status.message, "is a folder, not a file");

    // One decoded buffer is too short for a tempo.
    const TempoResult none = Scan(Drums(120), ScanTime::kNone);
    EXPECT_EQ(none.status.outcome, ScanOutcome::kNoTempo);
    EXPECT_EQ(none.status.message, "no tempo found");
    EXPECT_GT(none.framesDecoded, 0u);
    EXPECT_LE(none.framesDecoded, 1152u);
}

// A named pipe called *.mp3 with no writer would block the scan for ever.
TEST_F(FileScanTest, NamedPipeIsRefusedWithoutWaiting) {
    const std::string fifo = *dir_ / "pipe.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto scan = std::async(std::launch::async, [&] {
        Mp3StreamInfo streamInfo;
        const int read = Mp3StreamReader::Create()->Read(fifo, 10, streamInfo);
        return std::make_pair(Scan(fifo, ScanTime::kEntireFile), read);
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
    const auto [result, read] = scan.get();
    EXPECT_EQ(result.status.outcome, ScanOutcome::kUnreadable);
    EXPECT_EQ(result.status.message, "not a regular file");
    EXPECT_EQ(read, kStreamOpenFailed);
}

// Decoding ahead on a second thread feeds the detector the same buffers in the same
// order: the tempo is the same float, bit for bit.
TEST_F(FileScanTest, DecodingAheadGivesTheSameTempoToTheLastBit) {
    const struct {
        std::string path;
        ScanTime time;
    } cases[] = {
        {Drums(128), ScanTime::kEntireFile},
        {Drums(174), ScanTime::k30Seconds},
        {Drums8k(), ScanTime::kEntireFile},
        {Long22k(), ScanTime::k30Seconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const TempoResult plain = Scan(c.path, c.time, false);
        const TempoResult ahead = Scan(c.path, c.time, true);
        ASSERT_TRUE(plain.status.ok()) << plain.status.message;
        EXPECT_EQ(ahead.status.outcome, plain.status.outcome);
        EXPECT_EQ(std::memcmp(&ahead.bpm, &plain.bpm, sizeof(float)), 0)
            << ahead.bpm << " vs " << plain.bpm;
        EXPECT_EQ(ahead.framesDecoded, plain.framesDecoded);
    }
}

// A stop asked for while a file decodes ends it before the next decode call, with an
// outcome of its own rather than a tempo of 0.
TEST_F(FileScanTest, StopEndsTheScanBeforeTheNextDecodeCall) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        std::stop_source stop;
        uint64_t atStop = 0;
        StreamInfo info;
        FileScanOptions options;
        options.decodeAhead = ahead;
        options.stop = stop.get_token();
        options.onProgress = [&](uint64_t frames) {
            if (atStop == 0) {
                atStop = frames;
                stop.request_stop();
            }
        };
        const TempoResult result = ScanFile(Long22k(), info, options);
        EXPECT_EQ(result.status.outcome, ScanOutcome::kStopped);
        EXPECT_EQ(result.status.message, "stopped");
        EXPECT_EQ(result.bpm, 0.0f);
        EXPECT_GT(atStop, 0u);
        EXPECT_EQ(result.framesDecoded, atStop);
    }
    std::stop_source stopped;
    stopped.request_stop();
    StreamInfo info;
    FileScanOptions options;
    options.stop = stopped.get_token();
    const TempoResult result = ScanFile(Drums(120), info, options);
    EXPECT_EQ(result.status.outcome, ScanOutcome::kStopped);
    EXPECT_EQ(result.framesDecoded, 0u);
}

TEST_F(FileScanTest, OurDetectorsFindTheTempoAndTheTempogramPlacesTheBeats) {
    auto scan = [](const std::string& path, TempoDetector detector, bool beats = false) {
        StreamInfo info;
        FileScanOptions options;
        options.detector = detector;
        options.beats = beats;
        return ScanFile(path, info, options);
    };
    for (const TempoDetector detector : {TempoDetector::kMetrovox, TempoDetector::kTempogram}) {
        SCOPED_TRACE(TempoDetectorName(detector));
        // 44.1 kHz stereo, and 8 kHz mono (metrovox's input converted to 44.1 kHz).
        for (const auto& [path, bpm] : {std::pair{Drums(120), 120.0}, std::pair{Drums(140), 140.0},
                                        std::pair{Drums8k(), 128.0}}) {
            SCOPED_TRACE(path);
            const TempoResult result = scan(path, detector);
            EXPECT_TRUE(result.status.ok()) << result.status.message;
            EXPECT_NEAR(result.bpm, bpm, 1.5);
            EXPECT_TRUE(result.beats.empty()) << "beats only when asked for";
        }
    }

    // The beats of 12 s at 120: every half second, in bars of four.
    const TempoResult placed = scan(Drums(120), TempoDetector::kTempogram, true);
    ASSERT_GE(placed.beats.size(), 20u);
    for (std::size_t i = 1; i < placed.beats.size(); ++i) {
        const BeatMark& a = placed.beats[i - 1];
        const BeatMark& b = placed.beats[i];
        EXPECT_NEAR(b.seconds - a.seconds, 0.5, 0.03);
        EXPECT_EQ(b.beat, a.beat % 4 + 1);
        EXPECT_EQ(b.bar, b.beat == 1 ? a.bar + 1 : a.bar);
    }

    // libmetrovox's detectors share tables; files scanned at once take turns in it and
    // get what each gets alone.
    const float alone120 = scan(Drums(120), TempoDetector::kMetrovox).bpm;
    const float alone140 = scan(Drums(140), TempoDetector::kMetrovox).bpm;
    auto at120 = std::async(std::launch::async, scan, Drums(120), TempoDetector::kMetrovox, false);
    auto at140 = std::async(std::launch::async, scan, Drums(140), TempoDetector::kMetrovox, false);
    EXPECT_EQ(at120.get().bpm, alone120);
    EXPECT_EQ(at140.get().bpm, alone140);
}

TEST(TempoDetectorTest, NamesForOptionsAndSettings) {
    for (const TempoDetector detector : kTempoDetectors)
        EXPECT_EQ(ParseTempoDetector(TempoDetectorName(detector)), detector);
    EXPECT_EQ(kTempoDetectors.front(), TempoDetector::kSoundTouch) << "the default leads";
    EXPECT_STREQ(TempoDetectorName(TempoDetector::kTempogram), "tempogram");
    EXPECT_EQ(ParseTempoDetector("MetroVox"), TempoDetector::kMetrovox);
    EXPECT_EQ(ParseTempoDetector("soundtouch2"), std::nullopt);
    EXPECT_EQ(ParseTempoDetector(""), std::nullopt);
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
