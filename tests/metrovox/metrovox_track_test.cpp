#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/mono_resampler.h"
#include "cli/wav_reader.h"
#include "support/fixtures.h"

namespace {

using fixtures::ShellQuote;

struct TrackRun {
    int status = -1;
    std::string out;
    double finalTempo = 0;
    std::vector<double> beatTimes;
    std::vector<int> beatIndexes;
};

TrackRun Track(const std::string& args) {
    TrackRun r;
    r.status =
        fixtures::RunCommand(ShellQuote(METROVOX_TRACK_BINARY) + " " + args + " 2>&1", &r.out);
    std::istringstream lines(r.out);
    std::string line;
    const std::regex beat(R"(^\s*([0-9.]+) s  beat ([1-4])$)");
    const std::regex final(R"(^final tempo ([0-9.]+) BPM)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, beat)) {
            r.beatTimes.push_back(std::stod(m[1]));
            r.beatIndexes.push_back(std::stoi(m[2]));
        } else if (std::regex_search(line, m, final)) {
            r.finalTempo = std::stod(m[1]);
        }
    }
    return r;
}

void ExpectSteadyBeats(const TrackRun& r, double bpm) {
    ASSERT_GT(r.beatTimes.size(), 10u) << r.out;
    int close = 0;
    for (size_t i = 2; i < r.beatTimes.size(); ++i) {
        EXPECT_EQ(r.beatIndexes[i], r.beatIndexes[i - 1] % 4 + 1);
        if (std::fabs(r.beatTimes[i] - r.beatTimes[i - 1] - 60 / bpm) < 0.025)
            ++close;
    }
    EXPECT_GE(close * 10, static_cast<int>(r.beatTimes.size() - 2) * 6);
}

TEST(MetrovoxTrack, TracksAMonoWav) {
    fixtures::TempDir dir;
    fixtures::WriteWav(dir / "drums.wav", fixtures::SynthDrums(120, 16, 44100, 1));
    const TrackRun r = Track(ShellQuote(dir / "drums.wav"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("44100 Hz, 1 channel\n"), std::string::npos) << r.out;
    EXPECT_NEAR(r.finalTempo, 120, 1) << r.out;
    ExpectSteadyBeats(r, 120);
}

TEST(MetrovoxTrack, TracksAStereoMp3) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthDrums(128, 16, 44100, 2), dir / "drums.mp3"));
    const TrackRun r = Track(ShellQuote(dir / "drums.mp3"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NEAR(r.finalTempo, 128, 1) << r.out;
    ExpectSteadyBeats(r, 128);
}

TEST(MetrovoxTrack, ConvertsOtherRatesTo44100) {
    fixtures::TempDir dir;
    fixtures::WriteWav(dir / "clicks.wav", fixtures::SynthClicks(120, 16, 22050, 2));
    const TrackRun r = Track("--no-beats " + ShellQuote(dir / "clicks.wav"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("22050 Hz, 2 channels, converted to 44100 Hz"), std::string::npos);
    EXPECT_NEAR(r.finalTempo, 120, 1) << r.out;
    EXPECT_TRUE(r.beatTimes.empty());
}

TEST(MetrovoxTrack, RefusesWhatItCannotRead) {
    fixtures::TempDir dir;
    fixtures::WriteFileBytes(dir / "notes.txt", std::string(5000, 'x'));
    TrackRun r = Track(ShellQuote(dir / "notes.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("neither a WAV file nor a readable MP3 file"), std::string::npos) << r.out;

    static const char kHeader[] =
        "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x02\x00\x01\x00"
        "\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00"
        "data"
        "\x00\x00\x00\x00";
    const std::string wav(kHeader, sizeof kHeader - 1);  // format 2: ADPCM
    fixtures::WriteFileBytes(dir / "adpcm.wav", wav);
    r = Track(ShellQuote(dir / "adpcm.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("unsupported WAV encoding"), std::string::npos) << r.out;

    r = Track(ShellQuote(dir / "missing.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot open"), std::string::npos) << r.out;

    r = Track("--max-bpm fast " + ShellQuote(dir / "notes.txt"));
    EXPECT_EQ(r.status, 2);
    r = Track("");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("usage:"), std::string::npos);
}

TEST(MetrovoxTrack, AHeaderClaimingHugeFramesDoesNotTakeTheMemory) {
    // 65535 channels of 32-bit samples and a data size of 4 GiB in a 4 kB file: reading
    // 4096 frames at once would take a gigabyte. Under a 400 MB limit the file is read
    // as what it is, a fraction of a second of silence.
    fixtures::TempDir dir;
    std::string wav("RIFF\xff\xff\xff\xffWAVEfmt \x10\x00\x00\x00", 20);
    wav += std::string("\x01\x00\xff\xff\x44\xac\x00\x00\x00\x00\x00\x00\xfc\xff\x20\x00", 16);
    wav += std::string("data\xff\xff\xff\xff", 8);
    wav += std::string(4000, '\0');
    fixtures::WriteFileBytes(dir / "wide.wav", wav);
    std::string out;
    const int status =
        fixtures::RunCommand("ulimit -v 400000; " + ShellQuote(METROVOX_TRACK_BINARY) + " " +
                                 ShellQuote(dir / "wide.wav") + " 2>&1",
                             &out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("65535 channels"), std::string::npos) << out;
    EXPECT_NE(out.find("final tempo: none found"), std::string::npos) << out;
}

TEST(MonoResampler, MixesChannelsAndInterpolatesLinearly) {
    pulsegrid::MonoResampler same(44100, 2);
    std::vector<float> out;
    const int16_t stereo[] = {100, 300, -50, -150};
    same.Push(stereo, 4, &out);
    same.Finish(&out);
    EXPECT_EQ(out, (std::vector<float>{200.0f, -100.0f}));

    // 22050 Hz: every input sample and the midpoint to the next.
    pulsegrid::MonoResampler up(22050, 1);
    out.clear();
    const int16_t mono[] = {0, 100, 200, 0};
    up.Push(mono, 4, &out);
    up.Finish(&out);
    EXPECT_EQ(out, (std::vector<float>{0, 50, 100, 150, 200, 100, 0}));

    // 88200 Hz: every second input sample.
    pulsegrid::MonoResampler down(88200, 1);
    out.clear();
    const int16_t fast[] = {0, 1, 2, 3, 4, 5, 6};
    down.Push(fast, 7, &out);
    down.Finish(&out);
    EXPECT_EQ(out, (std::vector<float>{0, 2, 4, 6}));
}

TEST(WavReader, ReadsWiderSamplesOnThe16BitScale) {
    fixtures::TempDir dir;
    ASSERT_EQ(fixtures::RunCommand("sox -n -r 8000 -c 1 -b 24 " + ShellQuote(dir / "a.wav") +
                                   " synth 0.01 sine 100 vol 0.5 2>&1"),
              0);
    ASSERT_EQ(fixtures::RunCommand("sox " + ShellQuote(dir / "a.wav") +
                                   " -e floating-point -b 32 " + ShellQuote(dir / "f.wav")),
              0);
    ASSERT_EQ(fixtures::RunCommand("sox " + ShellQuote(dir / "a.wav") + " -b 16 " +
                                   ShellQuote(dir / "s.wav")),
              0);
    auto read = [](const std::string& path) {
        pulsegrid::WavReader wav;
        std::string error;
        EXPECT_TRUE(wav.Open(path, &error)) << error;
        EXPECT_EQ(wav.sampleRate(), 8000);
        EXPECT_EQ(wav.channels(), 1);
        std::vector<int16_t> all, piece;
        while (wav.Read(7, &piece, &error))
            all.insert(all.end(), piece.begin(), piece.end());
        EXPECT_TRUE(error.empty()) << error;
        return all;
    };
    const auto s16 = read(dir / "s.wav");
    const auto s24 = read(dir / "a.wav");
    const auto f32 = read(dir / "f.wav");
    ASSERT_EQ(s16.size(), 80u);
    ASSERT_EQ(s24.size(), 80u);
    ASSERT_EQ(f32.size(), 80u);
    for (size_t i = 0; i < s16.size(); ++i) {
        EXPECT_NEAR(s24[i], s16[i], 2) << i;
        EXPECT_NEAR(f32[i], s16[i], 2) << i;
    }
}

}  // namespace
