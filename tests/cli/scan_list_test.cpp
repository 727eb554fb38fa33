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

class ScanFoldersTest : public ::testing::Test {
protected:
    // a.mp3 (drums, tagged), sub/b.mp3 (a short tone), c.MP3, notes.txt
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        root_ = (dir_->path() / "music").string();
        fs::create_directories(root_ + "/sub");
        ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthDrums(120, 4.0), root_ + "/a.mp3"));
        ASSERT_EQ(RunCommand(std::string(fixtures::kDebianPython) +
                             " /usr/bin/mid3v2 -t 'Say \"Hi\", now' -a Band " +
                             ShellQuote(root_ + "/a.mp3")),
                  0);
        ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthTone(440, 0.5), root_ + "/sub/b.mp3"));
        fs::copy_file(root_ + "/sub/b.mp3", root_ + "/c.MP3");
        fixtures::WriteFileBytes(root_ + "/notes.txt", "text");
    }
    static void TearDownTestSuite() { dir_.reset(); }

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
    Walk(root_, expected);
    ASSERT_EQ(expected.size(), 3u);

    const std::string csv = *dir_ / "list.csv";
    std::string out, err;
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
        const std::string tempo = lines[i].substr(0, lines[i].find('\t'));
        const std::string name = fs::path(paths[i]).filename().string();
        const std::string texts = name == "a.mp3"   ? "Say \"Hi\", now|Band|"
                                  : name == "b.mp3" ? "b||"
                                                    : "c||";
        EXPECT_EQ(read[i + 1], texts + tempo + "|" + paths[i]);
    }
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

    const std::string bad = *dir_ / "missing/list.csv";
    EXPECT_EQ(Scan("-r " + ShellQuote(root_) + " --export " + ShellQuote(bad), &out, &err), 1);
    EXPECT_NE(err.find("pulsegrid-scan: Unable to open: " + bad), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(bad));

    EXPECT_EQ(Scan("--sort tempo " + ShellQuote(root_), &out, &err), 2);
    EXPECT_NE(err.find("--sort takes title, artist, bpm, path or 0 to 3"), std::string::npos)
        << err;
}

TEST(ScanOptionsCatalogue, RecursiveSortAndExport) {
    using namespace pulsegrid::cli;
    ParsedScanOptions p = ParseScanOptions({"-r", "--sort", "artist", "--export=out.csv", "dir"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.recursive);
    EXPECT_EQ(p.options.sortColumn, 1);
    EXPECT_EQ(p.options.exportPath, "out.csv");
    p = ParseScanOptions({"--sort=3", "x.mp3"});
    EXPECT_EQ(p.options.sortColumn, 3);
    EXPECT_FALSE(ParseScanOptions({"--sort", "4", "x.mp3"}).ok);
    EXPECT_FALSE(ParseScanOptions({"--export", "", "x.mp3"}).ok);
    EXPECT_FALSE(ParseScanOptions({"x.mp3", "--export"}).ok);
}

}  // namespace
