// pulsegrid-scan with the tag columns, --write-tags, --dots and --tags-only, run as a
// program on files tagged by mutagen.
#include <sys/stat.h>

#include <sstream>

#include "support/fixtures.h"
#include "tags/tag_fixture.h"

namespace {

using fixtures::ReadFileBytes;
using fixtures::ShellQuote;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

using fixtures::SplitLines;

std::string WithoutPoint(std::string text) {
    text.erase(text.find('.'), 1);
    return text;
}

class ScanTagsTest : public tagtest::TagFileTest {
protected:
    static void SetUpTestSuite() {
        TagFileTest::SetUpTestSuite();
        drumsDir_ = std::make_unique<fixtures::TempDir>();
        fixtures::EncodeMp3(fixtures::SynthDrums(120, 6.0), *drumsDir_ / "drums.mp3",
                            {"-b", "128"});
    }
    static void TearDownTestSuite() {
        drumsDir_.reset();
        TagFileTest::TearDownTestSuite();
    }

    // A copy of the drum track tagged as `kind`.
    std::string MakeDrums(const std::string& name, const std::string& kind) {
        const std::string path = dir_ / name;
        std::filesystem::copy_file(*drumsDir_ / "drums.mp3", path);
        tagtest::IdTool("make " + kind + " " + ShellQuote(path));
        return path;
    }

    // Runs pulsegrid-scan with `args`, through bash after `prefix` when one is given.
    // Standard error goes to a file beside the test's folder.
    CliRun Run(const std::string& args, const std::string& prefix = "") {
        const std::string err = dir_.path().string() + ".err";
        std::string command = ShellQuote(PULSEGRID_SCAN_BINARY) + " " + args;
        if (!prefix.empty())
            command = "bash -c " + ShellQuote(prefix + " " + command);
        CliRun run;
        run.status =
            fixtures::RunCommand(command + " 2>" + ShellQuote(err) + " </dev/null", &run.out);
        run.err = ReadFileBytes(err);
        std::remove(err.c_str());
        return run;
    }

    static inline std::unique_ptr<fixtures::TempDir> drumsDir_;
};

TEST_F(ScanTagsTest, ShowsTheTagsAndStoresTheScannedTempo) {
    const std::string v24 = MakeDrums("v24.mp3", "v24");
    const std::string v22 = MakeDrums("v22.mp3", "v22");
    const std::string locked = MakeDrums("locked.mp3", "v23");
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const std::string lockedBytes = ReadFileBytes(locked);

    // Before: the stored tempos, without scanning.
    CliRun run = Run("--tags-only " + ShellQuote(v24) + " " + ShellQuote(v22));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "128.50\tFür Elise ♪\tBeyoncé\t" + v24 + "\n120.00\tFür Elise\tBeyoncé\t" +
                           v22 + "\n");

    run = Run("--write-tags --jobs 2 " + ShellQuote(v24) + " " + ShellQuote(locked) + " " +
              ShellQuote(v22));
    EXPECT_EQ(run.status, 1);
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    const auto first = Fields(lines[0]);
    ASSERT_EQ(first.size(), 5u) << lines[0];
    EXPECT_NEAR(std::stod(first[0]), 120.0, 1.0);
    EXPECT_EQ(first[1], first[0]);  // the stored tempo is now the scanned one
    EXPECT_EQ(first[2], "Für Elise ♪");
    EXPECT_EQ(first[3], "Beyoncé");
    EXPECT_EQ(first[4], v24);
    EXPECT_EQ(TbpmFrames(v24), "0 " + WithoutPoint(first[0]) + "\n");
    EXPECT_EQ(TbpmFrames(v22), "0 " + WithoutPoint(Fields(lines[2])[0]) + "\n");

    // The read-only file keeps its tempo and is named with the reason.
    EXPECT_EQ(Fields(lines[1])[1], "129.17");
    EXPECT_TRUE(ReadFileBytes(locked) == lockedBytes);
    EXPECT_NE(
        run.err.find("pulsegrid-scan: " + locked + ": tag not written: the file is read-only"),
        std::string::npos)
        << run.err;
}

TEST_F(ScanTagsTest, DotsStoreThePointAndFailuresAreNamed) {
    const std::string dotted = MakeDrums("dotted.mp3", "none");
    CliRun run = Run("--write-tags --dots " + ShellQuote(dotted));
    EXPECT_EQ(run.status, 0) << run.err;
    const auto fields = Fields(SplitLines(run.out).at(0));
    EXPECT_EQ(fields[2], "dotted");  // no tag: the title comes from the file name
    EXPECT_EQ(TbpmFrames(dotted), "0 " + fields[0] + "\n");

    // A full disk: the files may not grow past their size, and the tag has no room
    // to spare. The file stays as it was, and the run says so.
    const std::string tight = MakeDrums("tight.mp3", "v23-tight");
    const std::string bytes = ReadFileBytes(tight);
    run = Run("--write-tags " + ShellQuote(tight),
              "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(bytes.size()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(tight + ": tag not written: the rewritten copy is incomplete"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(ReadFileBytes(tight) == bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              2);  // dotted.mp3 and tight.mp3: no copy left behind
}

TEST_F(ScanTagsTest, TagsOnlyNeedsNoAudioAndOptionsMustFit) {
    const std::string notes = dir_ / "notes.mp3";
    fixtures::WriteFileBytes(notes, "not audio\n");
    CliRun run = Run("--tags-only " + ShellQuote(notes) + " " + ShellQuote(dir_ / "gone.mp3"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "\tnotes\t\t" + notes + "\n\t\t\t" + dir_ / "gone.mp3" + "\n");
    EXPECT_NE(run.err.find("gone.mp3: No such file"), std::string::npos) << run.err;

    for (const char* args : {"--tags-only --write-tags x.mp3", "--dots x.mp3"}) {
        run = Run(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.out, "") << args;
    }
}

}  // namespace
