/*
 * Runs the built command-line tracker as a child process on synthesized audio and checks what it
 * prints. Track joins standard output and error, then takes from the text the time and bar
 * position of each beat line and the final tempo. ExpectSteadyBeats checks that those beats cycle
 * through 1 to 4 and mostly fall one period apart. The tests cover mono WAV, stereo MP3, converted
 * formats at other rates, SVG plots, unreadable input, usage errors, and headers that claim
 * enormous frames while memory is capped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

using fixtures::ShellQuote;

// Status is -1 until the command has run. finalTempo stays 0 when no line matched. beatTimes and
// beatIndexes are parallel: entry i of each comes from the same output line.
struct TrackRun {
    int status = -1;
    std::string out;
    double finalTempo = 0;
    std::vector<double> beatTimes;
    std::vector<int> beatIndexes;
};

TrackRun Track(const std::string& args) {
    TrackRun r;
    // Redirecting error output into the same stream lets the tests look for error messages in out.
    r.status =
        fixtures::RunCommand(ShellQuote(METROVOX_TRACK_BINARY) + " " + args + " 2>&1", &r.out);
    std::istringstream lines(r.out);
    std::string line;
    // A beat line is optional spaces, a decimal time, two spaces, "beat" and an index from 1 to 4,
    // with nothing after it; "  1.500 s  beat 2" gives 1.5 and 2. The final pattern needs digits
    // right after "final tempo ", so "final tempo: none found" leaves finalTempo at 0.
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

// More than ten beats are required. The loop starts at i = 2, so the first interval is never
// judged. Indexes must step cyclically, with 4 followed by 1 through % 4 + 1. At 120 BPM the
// period is 0.5 s, so an interval counts as close between 0.475 and 0.525 s, and at least 60% of
// the size - 2 judged intervals must be close.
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

// Sixteen seconds of drums at 120 BPM, mono, 44100 Hz. The header line must report the rate and
// channel count, and the final tempo must be within 1 BPM.
TEST(MetrovoxTrack, TracksAMonoWav) {
    fixtures::TempDir dir;
    fixtures::WriteWav(dir / "drums.wav", fixtures::SynthDrums(120, 16, 44100, 1));
    const TrackRun r = Track(ShellQuote(dir / "drums.wav"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("44100 Hz, 1 channel\n"), std::string::npos) << r.out;
    EXPECT_NEAR(r.finalTempo, 120, 1) << r.out;
    ExpectSteadyBeats(r, 120);
}

// The encoder must succeed before the tracker runs; stereo input at 128 BPM must give the same
// steady beats.
TEST(MetrovoxTrack, TracksAStereoMp3) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthDrums(128, 16, 44100, 2), dir / "drums.mp3"));
    const TrackRun r = Track(ShellQuote(dir / "drums.mp3"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NEAR(r.finalTempo, 128, 1) << r.out;
    ExpectSteadyBeats(r, 128);
}

TEST(MetrovoxTrack, ReadsTheFormatsOfLibsndfileAtAnyRate) {
    // A lossless file at a rate above 44.1 kHz, a lossy one below it, and one at the
    // library's own rate: mixed to mono and converted, each keeps its tempo.
    fixtures::TempDir dir;
    fixtures::WriteWav(dir / "drums48k.wav", fixtures::SynthDrums(120, 16, 48000, 2));
    fixtures::WriteWav(dir / "clicks22k.wav", fixtures::SynthClicks(132, 16, 22050, 1));
    fixtures::WriteWav(dir / "drums44k.wav", fixtures::SynthDrums(104, 16, 44100, 2));
    const struct {
        const char* wav;
        const char* converted;
        const char* header;
        double bpm;
    } cases[] = {
        {"drums48k.wav", "drums.flac", "48000 Hz, 2 channels, converted to 44100 Hz", 120},
        {"clicks22k.wav", "clicks.ogg", "22050 Hz, 1 channel, converted to 44100 Hz", 132},
        {"drums44k.wav", "drums.aiff", "44100 Hz, 2 channels\n", 104},
    };
    // Each WAV is converted into the format named by the target's extension. --no-beats suppresses
    // the beat lines, so none may be parsed. The 44.1 kHz header ends in a newline, so that case
    // must not mention any conversion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.converted);
        ASSERT_EQ(fixtures::RunCommand("sox " + ShellQuote(dir / c.wav) + " " +
                                       ShellQuote(dir / c.converted) + " 2>&1"),
                  0);
        const TrackRun r = Track("--no-beats " + ShellQuote(dir / c.converted));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.header), std::string::npos) << r.out;
        EXPECT_NEAR(r.finalTempo, c.bpm, 1) << r.out;
        EXPECT_TRUE(r.beatTimes.empty());
    }
}

// Writes a plot and reads it back with a small script, then checks that a plot path that cannot be
// written stops the run before any analysis.
TEST(MetrovoxTrack, PlotsTempoConfidenceAndBeatsAsSvg) {
    fixtures::TempDir dir;
    fixtures::WriteWav(dir / "drums.wav", fixtures::SynthDrums(120, 16, 44100, 1));
    const TrackRun r = Track("--no-beats --plot " + ShellQuote(dir / "plot.svg") + " " +
                             ShellQuote(dir / "drums.wav"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NEAR(r.finalTempo, 120, 1) << r.out;
    // An SVG reader sees the picture: its size, the title with the file's name and final
    // tempo, the axis names, and a mark for every beat besides the drawing of the lines.
    fixtures::WriteFileBytes(
        dir / "read.py",
        "import sys, xml.etree.ElementTree as E\n"
        "root = E.parse(sys.argv[1]).getroot()\n"
        "print(root.tag, root.get('viewBox'))\n"
        "for t in root.iter('{http://www.w3.org/2000/svg}text'):\n"
        "    print(''.join(t.itertext()).strip())\n"
        "shapes = ('path', 'polyline', 'line', 'ellipse', 'circle')\n"
        "print('shapes', sum(e.tag.split('}')[-1] in shapes for e in root.iter()))\n");
    std::string summary;
    ASSERT_EQ(
        fixtures::RunCommand(std::string(fixtures::kDebianPython) + " " +
                                 ShellQuote(dir / "read.py") + " " + ShellQuote(dir / "plot.svg"),
                             &summary),
        0)
        << summary;
    // The plot's canvas is 1200 by 520 units.
    EXPECT_NE(summary.find("{http://www.w3.org/2000/svg}svg 0 0 1200 520"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("drums.wav: 120."), std::string::npos) << summary;
    EXPECT_NE(summary.find("tempo (BPM)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("confidence"), std::string::npos) << summary;
    const std::size_t at = summary.find("shapes ");
    ASSERT_NE(at, std::string::npos);
    // More than 56 shapes means more than two per beat for at least 28 beats.
    EXPECT_GT(std::stoi(summary.substr(at + 7)), 2 * 28) << "16 s at 120 BPM: about 30 beats";

    // A plot that cannot be written is refused before the file is read.
    const TrackRun refused = Track("--plot " + ShellQuote(dir / "no/such/plot.svg") + " " +
                                   ShellQuote(dir / "drums.wav"));
    // Status 1 and no final tempo line show the run stopped before the audio was analysed.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("cannot write the plot into"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("final tempo"), std::string::npos) << refused.out;
}

// Unreadable content and a missing file both end with status 1 and a message. A non-numeric option
// value and an empty command line both end with status 2, the latter printing usage.
TEST(MetrovoxTrack, RefusesWhatItCannotRead) {
    fixtures::TempDir dir;
    fixtures::WriteFileBytes(dir / "notes.txt", std::string(5000, 'x'));
    TrackRun r = Track(ShellQuote(dir / "notes.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("neither a sound file that libsndfile reads"), std::string::npos) << r.out;

    r = Track(ShellQuote(dir / "missing.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot open"), std::string::npos) << r.out;

    r = Track("--max-bpm fast " + ShellQuote(dir / "notes.txt"));
    EXPECT_EQ(r.status, 2);
    r = Track("");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("usage:"), std::string::npos);
}

TEST(MetrovoxTrack, HeadersClaimingHugeFramesDoNotTakeTheMemory) {
    // Headers of 65535 and of 1024 channels of 32-bit samples with a data size of 4 GiB,
    // in files of a few kilobytes: reading 4096 frames at once would take a gigabyte or
    // 16 MB. Under a 400 MB limit the first is refused and the second read as what it is,
    // a few frames of silence.
    fixtures::TempDir dir;
    // Builds a header from fixed pieces, with the two-byte channel count and block alignment as
    // parameters. The size fields are fixed, so the claimed data length does not depend on the
    // file's real length.
    auto header = [](const char* channels, const char* blockAlign) {
        std::string wav("RIFF\xff\xff\xff\xffWAVEfmt \x10\x00\x00\x00\x01\x00", 22);
        wav += std::string(channels, 2) + std::string("\x44\xac\x00\x00\x00\x00\x00\x00", 8);
        wav += std::string(blockAlign, 2) + std::string("\x20\x00", 2);
        return wav + std::string("data\xff\xff\xff\xff", 8);
    };
    fixtures::WriteFileBytes(dir / "wide.wav",
                             header("\xff\xff", "\xfc\xff") + std::string(4000, '\0'));
    fixtures::WriteFileBytes(dir / "wide1024.wav",
                             header("\x00\x04", "\x00\x10") + std::string(40000, '\0'));
    // ulimit -v caps the shell's virtual memory in KiB, so 400000 is about 400 MB, before the
    // tracker starts.
    auto run = [&](const std::string& name, std::string* out) {
        return fixtures::RunCommand("ulimit -v 400000; " + ShellQuote(METROVOX_TRACK_BINARY) + " " +
                                        ShellQuote(dir / name) + " 2>&1",
                                    out);
    };
    std::string out;
    // The 65535-channel file is refused with status 1. The 1024-channel file is read and, being
    // silence, ends with status 0 and no tempo.
    EXPECT_EQ(run("wide.wav", &out), 1) << out;
    EXPECT_NE(out.find("Too many channels"), std::string::npos) << out;
    EXPECT_EQ(run("wide1024.wav", &out), 0) << out;
    EXPECT_NE(out.find("1024 channels"), std::string::npos) << out;
    EXPECT_NE(out.find("final tempo: none found"), std::string::npos) << out;
}

}  // namespace
