// pulsegrid-scan with folders (-r), --sort and --export.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/scan_options.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::RunCommand;
using fixtures::ShellQuote;
using fixtures::TempDir;

using fixtures::SplitLines;

// The tree is built once for the whole suite, and both tests only read it, so neither test may
// change root_.
class ScanFoldersTest : public ::testing::Test {
protected:
    // a.mp3 (drums, tagged), sub/b.mp3 (a short tone), c.MP3, notes.txt
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        // The scanned tree is a "music" subfolder so that stderr.txt and list.csv, which the tests
        // write into dir_, stay outside it; Walk counts every file not ending in .txt, so either
        // of them inside root_ would add an expected path.
        root_ = (dir_->path() / "music").string();
        fs::create_directories(root_ + "/sub");
        ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthDrums(120, 4.0), root_ + "/a.mp3"));
        // The title holds a quote and a comma so that the export has to quote the field and double
        // the inner quotes (checked at the end of the first test).
        ASSERT_EQ(RunCommand(std::string(fixtures::kDebianPython) +
                             " /usr/bin/mid3v2 -t 'Say \"Hi\", now' -a Band " +
                             ShellQuote(root_ + "/a.mp3")),
                  0);
        ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthTone(440, 0.5), root_ + "/sub/b.mp3"));
        // The upper-case extension must still be scanned: both tests expect three lines, a.mp3,
        // sub/b.mp3 and c.MP3.
        fs::copy_file(root_ + "/sub/b.mp3", root_ + "/c.MP3");
        fixtures::WriteFileBytes(root_ + "/notes.txt", "text");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // Returns the exit status; standard output goes to `out`, standard error is read back from a
    // file in dir_, and standard input is /dev/null so that the scanner never waits on the
    // terminal.
    static int Scan(const std::string& args, std::string* out, std::string* err) {
        const std::string errFile = *dir_ / "stderr.txt";
        const int status = RunCommand(ShellQuote(PULSEGRID_SCAN_BINARY) + " " + args + " 2>" +
                                          ShellQuote(errFile) + " </dev/null",
                                      out);
        *err = fixtures::ReadFileBytes(errFile);
        return status;
    }

    // Paths of the MP3 files of the tree, depth-first in the file system's order.
    static void Walk(const fs::path& folder, std::vector<std::string>& out) {
        // directory_iterator gives no fixed order, and the test compares the scanner's lines with
        // this walk, so the scanner must list entries in the same order and descend into a folder
        // at the point where it meets it.
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.is_directory())
                Walk(e.path(), out);
            else if (e.path().extension() != ".txt")
                out.push_back(e.path().string());
        }
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::string root_;
};

TEST_F(ScanFoldersTest, RecursiveListingInFolderOrderAndAnExportThatReadsBack) {
    std::vector<std::string> expected;
    // The expected order is taken from the file system at run time, because it differs between
    // file systems and cannot be written down.
    Walk(root_, expected);
    ASSERT_EQ(expected.size(), 3u);

    const std::string csv = *dir_ / "list.csv";
    std::string out, err;
    // With two jobs the files may finish in any order, yet the lines must still come out in folder
    // order.
    ASSERT_EQ(Scan("-j 2 -r " + ShellQuote(root_) + " --export " + ShellQuote(csv), &out, &err), 0)
        << err;
    const auto lines = SplitLines(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    std::vector<std::string> paths;
    for (const std::string& line : lines)
        paths.push_back(line.substr(line.rfind('\t') + 1));
    EXPECT_EQ(paths, expected);

    // The export, read by Python's csv module: the header and the same rows, texts exact.
    std::string rows;
    // The export is read as UTF-8 CSV, and each row is printed with its fields joined by '|', so
    // each row can be compared as one string.
    ASSERT_EQ(
        RunCommand(std::string(fixtures::kDebianPython) +
                       " -c 'import csv,sys\n"
                       "for r in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")):\n"
                       "    print(\"|\".join(r))' " +
                       ShellQuote(csv),
                   &rows),
        0);
    const auto read = SplitLines(rows);
    ASSERT_EQ(read.size(), 4u) << rows;
    EXPECT_EQ(read[0], "Title|Artist|BPM|Filename");
    for (size_t i = 0; i < 3; ++i) {
        // The tempo is the first field of the printed line; the export's BPM column must match it
        // character for character.
        const std::string tempo = lines[i].substr(0, lines[i].find('\t'));
        const std::string name = fs::path(paths[i]).filename().string();
        // Untagged files take their title from the file name without its extension and have an
        // empty artist, so sub/b.mp3 gives "b||" before the tempo.
        const std::string texts = name == "a.mp3"   ? "Say \"Hi\", now|Band|"
                                  : name == "b.mp3" ? "b||"
                                                    : "c||";
        EXPECT_EQ(read[i + 1], texts + tempo + "|" + paths[i]);
    }
    // In the raw bytes, every field is quoted and each inner quote is doubled: Say "Hi", now
    // becomes "Say ""Hi"", now".
    EXPECT_NE(fixtures::ReadFileBytes(csv).find("\"Say \"\"Hi\"\", now\",\"Band\","),
              std::string::npos);
}

TEST_F(ScanFoldersTest, SortedOutputAndExportFailures) {
    std::string out, err;
    ASSERT_EQ(Scan("--sort title -r " + ShellQuote(root_), &out, &err), 0) << err;
    const auto lines = SplitLines(out);
    ASSERT_EQ(lines.size(), 3u);
    // Titles b, c, Say "Hi", now: in collation order.
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), root_ + "/sub/b.mp3");
    EXPECT_EQ(lines[1].substr(lines[1].rfind('\t') + 1), root_ + "/c.MP3");
    EXPECT_EQ(lines[2].substr(lines[2].rfind('\t') + 1), root_ + "/a.mp3");

    // The folder "missing" does not exist, so opening the export fails. The run exits 1, names the
    // path and creates no file.
    const std::string bad = *dir_ / "missing/list.csv";
    EXPECT_EQ(Scan("-r " + ShellQuote(root_) + " --export " + ShellQuote(bad), &out, &err), 1);
    EXPECT_NE(err.find("pulsegrid-scan: Unable to open: " + bad), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(bad));

    // An unknown sort key is a usage error and exits with 2, while a failure during the run exits
    // with 1.
    EXPECT_EQ(Scan("--sort tempo " + ShellQuote(root_), &out, &err), 2);
    EXPECT_NE(err.find("--sort takes title, artist, bpm, path or 0 to 3"), std::string::npos)
        << err;
}

TEST(ScanOptionsCatalogue, RecursiveSortAndExport) {
    using namespace pulsegrid::cli;
    // "artist" maps to column 1, and --export=VALUE is accepted like the spaced form.
    ParsedScanOptions p = ParseScanOptions({"-r", "--sort", "artist", "--export=out.csv", "dir"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.recursive);
    EXPECT_EQ(p.options.sortColumn, 1);
    EXPECT_EQ(p.options.exportPath, "out.csv");
    p = ParseScanOptions({"--sort=3", "x.mp3"});
    EXPECT_EQ(p.options.sortColumn, 3);
    // Columns run from 0 to 3, so 4 is refused.
    EXPECT_FALSE(ParseScanOptions({"--sort", "4", "x.mp3"}).ok);
    EXPECT_FALSE(ParseScanOptions({"--export", "", "x.mp3"}).ok);
    // --export given last has no value to take.
    EXPECT_FALSE(ParseScanOptions({"x.mp3", "--export"}).ok);
}

}  // namespace

namespace {

// A run of pulsegrid-scan by the unprivileged user (root opens every folder) with at
// most 64 open files: exit status, standard output and standard error.
struct LimitedRun {
    // Stays -1 when the unprivileged run returned no report that can be parsed.
    int status = -1;
    std::string out, err;
};

// The callback's report is the status, a newline, then standard output. Only the first newline
// separates the two, because the output holds newlines of its own; standard error is read from a
// file in `dir`.
LimitedRun RunScanUnprivileged(const TempDir& dir, const std::string& args) {
    const std::string errFile = dir / "stderr.txt";
    const std::string report = fixtures::RunUnprivileged([&] {
        std::string out;
        // A soft limit of 64 open files makes a traversal that keeps one descriptor per folder
        // level fail on the deep chain.
        const int status = RunCommand("ulimit -S -n 64 && " + ShellQuote(PULSEGRID_SCAN_BINARY) +
                                          " " + args + " 2>" + ShellQuote(errFile) + " </dev/null",
                                      &out);
        return std::to_string(status) + "\n" + out;
    });
    LimitedRun run;
    const size_t newline = report.find('\n');
    // Without a newline there is no status to parse, so the run is returned as it was with status
    // -1.
    if (newline == std::string::npos)
        return run;
    run.status = std::stoi(report.substr(0, newline));
    run.out = report.substr(newline + 1);
    run.err = fixtures::ReadFileBytes(errFile);
    return run;
}

}  // namespace

// Folders deeper than the open-file limit, a path beyond PATH_MAX and a folder the user
// may not open: every file found is listed, the folder is named with the reason, and
// the exit status says that something was left out. The file beyond PATH_MAX is listed
// but cannot be scanned by its path, which is said too.
TEST(ScanFolderLimits, DeepLongAndUnreadableFolders) {
    TempDir dir;
    const fs::path root = dir.path() / "music";
    fs::create_directories(root / "locked");
    fixtures::WriteFileBytes(root / "top.mp3", "not audio");
    fixtures::WriteFileBytes(root / "locked/hidden.mp3", "not audio");
    // `deep` is the folder that holds bottom.mp3, as its expected line shows; the chain is far
    // deeper than the 64 files the run may open.
    const std::string deep = fixtures::MakeFolderChain(root, "d", 1100, "bottom.mp3", "x");
    // Twenty names of 250 bytes each come to more than 5000 bytes, which is past PATH_MAX.
    const std::string far =
        fixtures::MakeFolderChain(root, std::string(250, 'n'), 20, "far.mp3", "x");
    fixtures::GiveToUnprivilegedUser(dir.path().string());
    // Permissions are removed only after the change of owner; the run is unprivileged because root
    // would open the folder anyway.
    fs::permissions(root / "locked", fs::perms::none);

    const LimitedRun run = RunScanUnprivileged(dir, "--tags-only -r " + ShellQuote(root));
    // Status 1 reports that files were left out, not that the options were wrong.
    EXPECT_EQ(run.status, 1);
    // Sorted, with the far folder's path shortened to keep failures readable.
    const auto sorted = [&far](const std::string& text) {
        std::vector<std::string> lines = SplitLines(text);
        for (std::string& line : lines) {
            if (const size_t at = line.find(far); at != std::string::npos)
                line.replace(at, far.size(), "FAR");
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // far.mp3 has every field empty, not even a title taken from its name, because it cannot be
    // opened by its path. hidden.mp3 is missing because its folder cannot be read.
    EXPECT_EQ(sorted(run.out),
              (std::vector<std::string>{"\t\t\tFAR/far.mp3", "\tbottom\t\t" + deep + "/bottom.mp3",
                                        "\ttop\t\t" + (root / "top.mp3").string()}));
    EXPECT_EQ(sorted(run.err),
              (std::vector<std::string>{"pulsegrid-scan: " + (root / "locked").string() +
                                            ": cannot open the folder: Permission denied",
                                        "pulsegrid-scan: FAR/far.mp3: File name too long"}));
}

// Tabs, line breaks and backslashes in names and tags are escaped, so that each file is
// one line; with -z each file is one NUL-terminated record with the texts as they are.
TEST(ScanOutputLines, OneLinePerFileWhateverTheName) {
    TempDir dir;
    const fs::path root = dir.path() / "odd";
    fs::create_directory(root);
    const std::string tagged = (root / "tab\there.mp3").string();
    ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthTone(440, 0.3, 44100, 1), tagged));
    // mutagen stores a UTF-8 title that holds a real tab, a newline and one trailing backslash, so
    // each escape can be checked.
    ASSERT_EQ(RunCommand(std::string(fixtures::kDebianPython) +
                         " -c 'import sys; from mutagen.id3 import ID3, TIT2, TPE1\n"
                         "t = ID3(); t.add(TIT2(encoding=3, text=\"Two\\tparts\\nand a \\\\\"))\n"
                         "t.add(TPE1(encoding=3, text=\"Band\")); t.save(sys.argv[1])' " +
                         ShellQuote(tagged)),
              0);
    fixtures::WriteFileBytes(root / "line\nbreak.mp3", "not audio");
    fixtures::WriteFileBytes(root / "back\\slash\r.mp3", "not audio");
    const std::string odd = root.string();

    std::string out, err;
    const std::string scan = ShellQuote(PULSEGRID_SCAN_BINARY) + " -r " + ShellQuote(odd);
    EXPECT_EQ(RunCommand(scan + " --tags-only 2>/dev/null", &out), 0);
    auto lines = SplitLines(out);
    std::sort(lines.begin(), lines.end());
    // A tab is printed as \t, a newline as \n, a carriage return as \r and a backslash as \\. This
    // applies to tags, to titles taken from file names and to paths alike.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "\tTwo\\tparts\\nand a \\\\\tBand\t" + odd + "/tab\\there.mp3",
                         "\tback\\\\slash\\r\t\t" + odd + "/back\\\\slash\\r.mp3",
                         "\tline\\nbreak\t\t" + odd + "/line\\nbreak.mp3"}));

    // With -z every record, the last one included, ends in a NUL, and the texts are printed
    // unescaped.
    EXPECT_EQ(RunCommand(scan + " --tags-only -z 2>/dev/null", &out), 0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\0');
    std::vector<std::string> records;
    // The loop stops after the last NUL, so the final terminator adds no empty record.
    for (size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
        records.push_back(out.substr(start, end - start));
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<std::string>{"\tTwo\tparts\nand a \\\tBand\t" + tagged,
                                                 "\tback\\slash\r\t\t" + odd + "/back\\slash\r.mp3",
                                                 "\tline\nbreak\t\t" + odd + "/line\nbreak.mp3"}));

    // The messages about the files name them escaped too: one line each.
    const std::string errFile = dir / "stderr.txt";
    // A full scan fails for the two non-audio files and finds no tempo in the tone, so it exits 1
    // but still prints one line per file.
    EXPECT_EQ(RunCommand(scan + " --time 30 2>" + ShellQuote(errFile), &out), 1);
    EXPECT_EQ(SplitLines(out).size(), 3u) << out;
    auto messages = SplitLines(fixtures::ReadFileBytes(errFile));
    ASSERT_EQ(messages.size(), 3u);
    std::sort(messages.begin(), messages.end());
    // rfind with position 0 tests for a prefix, because the message goes on after "not an MP3".
    EXPECT_EQ(messages[0].rfind("pulsegrid-scan: " + odd + "/back\\\\slash\\r.mp3: not an MP3", 0),
              0u);
    EXPECT_EQ(messages[1].rfind("pulsegrid-scan: " + odd + "/line\\nbreak.mp3: not an MP3", 0), 0u);
    EXPECT_EQ(messages[2], "pulsegrid-scan: " + odd + "/tab\\there.mp3: no tempo found");
}
