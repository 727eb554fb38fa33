// Runs the built pulsegrid-scan binary on generated files.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "support/fixtures.h"

namespace {

using fixtures::EncodeMp3;
using fixtures::RunCommand;
using fixtures::ShellQuote;
using fixtures::TempDir;

// The exit status, standard output and standard error of one run of the scanner.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

class PulsegridScanTest : public ::testing::Test {
protected:
    // Builds the inputs once for the whole suite. They are drum tracks at 120, 90 and 140 BPM in
    // different encodings (the 90 one is mono at 22.05 kHz and 48 kbit/s), a text file with an
    // .mp3 name, and long.mp3. long.mp3 is a 10-second constant-bitrate piece repeated 120 times,
    // 1200 seconds in all.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        EncodeMp3(fixtures::SynthDrums(120, 8.0), *dir_ / "a120.mp3", {"-b", "128"});
        EncodeMp3(fixtures::SynthDrums(90, 8.0, 22050, 1), *dir_ / "b90.mp3",
                  {"--resample", "22.05", "-m", "m", "-b", "48"});
        EncodeMp3(fixtures::SynthDrums(140, 8.0), *dir_ / "c140.mp3", {"-V", "4"});
        fixtures::WriteFileBytes(*dir_ / "notes.mp3", "not audio at all\n");
        // Twenty minutes of constant-bitrate frames: one encoded stretch, repeated.
        const std::string piece = *dir_ / "piece.mp3";
        EncodeMp3(fixtures::SynthDrums(128, 10.0), piece, {"-b", "128", "-t"});
        const std::string bytes = fixtures::ReadFileBytes(piece);
        std::string whole;
        for (int i = 0; i < 120; ++i)
            whole += bytes;
        fixtures::WriteFileBytes(*dir_ / "long.mp3", whole);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // Standard error goes to a file and standard input comes from /dev/null, so the scanner never
    // sees a terminal.
    static CliRun Scan(const std::string& args) {
        const std::string err = *dir_ / "stderr.txt";
        CliRun run;
        run.status = RunCommand(ShellQuote(PULSEGRID_SCAN_BINARY) + " " + args + " 2>" +
                                    ShellQuote(err) + " </dev/null",
                                &run.out);
        run.err = fixtures::ReadFileBytes(err);
        return run;
    }

    // Quotes a file in the suite's folder for the shell command line.
    static std::string File(const std::string& name) { return ShellQuote(*dir_ / name); }

    static inline std::unique_ptr<TempDir> dir_;
};

// The tempo of each output line, which must name `path` in its last field.
double TempoOfLine(const std::string& line, const std::string& path) {
    // A line holds the tempo, then tab-separated fields, with the path last.
    const size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(line.substr(line.rfind('\t') + 1), path);
    // For "129.17" the dot is at 3 and the tab at 6: three whole digits and two fraction digits
    // before the tab.
    EXPECT_EQ(line.find('.'), tab - 3) << "two fraction digits: " << line;
    return std::stod(line.substr(0, tab));
}

using fixtures::SplitLines;

TEST_F(PulsegridScanTest, PrintsTempoAndPathInInputOrder) {
    // With one job and with three, lines still come out in the order the files were given.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const CliRun run = Scan(std::string("--jobs ") + jobs + " --time 30 " + File("c140.mp3") +
                                " " + File("a120.mp3") + " " + File("b90.mp3"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");  // not a terminal: no progress
        const auto lines = SplitLines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        // Each tempo may be off by up to 1 BPM.
        EXPECT_NEAR(TempoOfLine(lines[0], *dir_ / "c140.mp3"), 140, 1.0);
        EXPECT_NEAR(TempoOfLine(lines[1], *dir_ / "a120.mp3"), 120, 1.0);
        EXPECT_NEAR(TempoOfLine(lines[2], *dir_ / "b90.mp3"), 90, 1.0);
    }
}

TEST_F(PulsegridScanTest, BeatsAreLinesOfSecondsBarBeatAndPath) {
    const CliRun run = Scan("--beats " + File("a120.mp3") + " " + File("notes.mp3"));
    EXPECT_EQ(run.status, 1) << "a file without beats still fails";
    EXPECT_NE(run.err.find("notes.mp3: not an MP3 file"), std::string::npos) << run.err;
    const auto lines = SplitLines(run.out);
    // At 120 BPM, 8 seconds hold 16 beats; at least 12 lines must appear.
    ASSERT_GE(lines.size(), 12u) << run.out;  // 8 s at 120 BPM
    double lastSeconds = -1;
    int lastBar = 0, lastBeat = 0;
    for (const std::string& line : lines) {
        double seconds = 0;
        int bar = 0, beat = 0;
        char path[4096] = "";
        // The path field is read up to the line's end, bounded by the 4096-byte buffer.
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%d\t%d\t%4095[^\n]", &seconds, &bar, &beat, path),
                  4)
            << line;
        EXPECT_EQ(path, *dir_ / "a120.mp3");
        // The seconds carry three fraction digits: a dot four places before the first tab.
        EXPECT_EQ(line.find('.'), line.find('\t') - 4) << "milliseconds: " << line;
        if (lastSeconds >= 0) {
            EXPECT_NEAR(seconds - lastSeconds, 0.5, 0.03) << line;
            // Beats run 1 to 4 and back, 0.5 s apart, and the bar number rises on each beat 1.
            EXPECT_EQ(beat, lastBeat % 4 + 1) << line;
            EXPECT_EQ(bar, beat == 1 ? lastBar + 1 : lastBar) << line;
        }
        lastSeconds = seconds;
        lastBar = bar;
        lastBeat = beat;
    }
}

TEST_F(PulsegridScanTest, BadFilesGetZeroAMessageAndAFailingStatus) {
    const CliRun run = Scan(File("a120.mp3") + " " + File("notes.mp3") + " " + File("gone.mp3") +
                            " " + ShellQuote(dir_->path().string()));
    EXPECT_EQ(run.status, 1);
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_NEAR(TempoOfLine(lines[0], *dir_ / "a120.mp3"), 120, 1.0);
    // Every bad file still gets a line with tempo 000.00. A readable but non-MP3 file shows its
    // name without the extension, "notes"; the missing file and the folder leave that field empty.
    EXPECT_EQ(lines[1], "000.00\t\tnotes\t\t" + *dir_ / "notes.mp3");
    EXPECT_EQ(lines[2], "000.00\t\t\t\t" + *dir_ / "gone.mp3");
    EXPECT_EQ(lines[3], "000.00\t\t\t\t" + dir_->path().string());
    const auto messages = SplitLines(run.err);
    // One message per bad file, each prefixed with the program name.
    ASSERT_EQ(messages.size(), 3u) << run.err;
    EXPECT_EQ(messages[0], "pulsegrid-scan: " + *dir_ / "notes.mp3" +
                               ": not an MP3 file (no MPEG audio stream found)");
    EXPECT_EQ(messages[1], "pulsegrid-scan: " + *dir_ / "gone.mp3" + ": No such file or directory");
    EXPECT_EQ(messages[2],
              "pulsegrid-scan: " + dir_->path().string() + ": is a folder, not a file");
}

TEST_F(PulsegridScanTest, NamedPipeIsRefusedNotWaitedOn) {
    const std::string fifo = *dir_ / "pipe.mp3";
    ASSERT_EQ(RunCommand("mkfifo " + ShellQuote(fifo)), 0);
    // The scanner must refuse the pipe instead of blocking on it.
    const CliRun run = Scan(ShellQuote(fifo));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "000.00\t\t\t\t" + fifo + "\n");
    EXPECT_EQ(run.err, "pulsegrid-scan: " + fifo + ": not a regular file\n");
}

// A termination request ends the scan of a long file at once: its line says 000.00,
// the message says why, and the status tells the shell that a signal ended it.
TEST_F(PulsegridScanTest, TerminationStopsALongScanAndSaysSo) {
    const std::string out = *dir_ / "stdout.txt";
    const std::string err = *dir_ / "stderr.txt";
    std::string status;
    // Runs the scanner in the background with one job and sends SIGTERM after half a second, while
    // long.mp3 is still being scanned. It then prints the exit status that wait reports.
    RunCommand(
        "bash -c " +
            ShellQuote(ShellQuote(PULSEGRID_SCAN_BINARY) + " --jobs 1 " + File("long.mp3") + " " +
                       File("a120.mp3") + " >" + ShellQuote(out) + " 2>" + ShellQuote(err) +
                       " </dev/null & pid=$!; sleep 0.5; " + "kill -TERM $pid; wait $pid; echo $?"),
        &status);
    // 143 is the shell's 128 plus 15 for SIGTERM, telling it a signal ended the program.
    EXPECT_EQ(status, "143\n");
    // long.mp3 gets a 000.00 line, and a120.mp3 never gets a line.
    EXPECT_EQ(fixtures::ReadFileBytes(out), "000.00\t\tlong\t\t" + *dir_ / "long.mp3" + "\n");
    EXPECT_EQ(fixtures::ReadFileBytes(err),
              "pulsegrid-scan: " + *dir_ / "long.mp3" +
                  ": stopped\npulsegrid-scan: interrupted after 0 of 2 files\n");
}

TEST_F(PulsegridScanTest, UsageErrorsAndHelp) {
    // With no files the scanner prints nothing on standard output and exits with 2.
    CliRun run = Scan("");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no files given"), std::string::npos);
    // "--time 30" is accepted above, but "--time 45" is a usage error with no output.
    run = Scan("--time 45 " + File("a120.mp3"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // --help succeeds and prints the usage on standard output.
    run = Scan("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: pulsegrid-scan"), std::string::npos);
}

}  // namespace
