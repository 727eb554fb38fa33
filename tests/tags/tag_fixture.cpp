/*
 * Sets up the shared tag-test fixture. SetUpTestSuite encodes a 1.5 s, 440 Hz tone once into a
 * suite-wide folder. MakeFile copies it into the test's own folder and has id3tool.py tag it, and
 * Dump and TbpmFrames read files back through the same script. IdTool runs that script with the
 * Debian python, merges stderr into the returned text and fails the current test on a nonzero
 * exit.
 */
#include "tags/tag_fixture.h"

#include <filesystem>

namespace tagtest {

std::unique_ptr<fixtures::TempDir> TagFileTest::suiteDir_;

std::string IdTool(const std::string& args) {
    std::string out;
    const std::string cmd = std::string(fixtures::kDebianPython) + " " +
                            fixtures::ShellQuote(PG_ID3TOOL) + " " + args + " 2>&1";
    const int rc = fixtures::RunCommand(cmd, &out);
    EXPECT_EQ(rc, 0) << cmd << "\n" << out;
    return out;
}

void TagFileTest::SetUpTestSuite() {
    suiteDir_ = std::make_unique<fixtures::TempDir>();
    fixtures::EncodeMp3(fixtures::SynthTone(440.0, 1.5), *suiteDir_ / "bare.mp3",
                        {"-b", "128", "--noreplaygain", "-t"});
}

void TagFileTest::TearDownTestSuite() {
    suiteDir_.reset();
}

const std::string& TagFileTest::BareMp3() {
    // The static string is reassigned on each call so that the returned reference stays valid. It
    // needs suiteDir_, so it works only between SetUpTestSuite and TearDownTestSuite.
    static std::string path;
    path = *suiteDir_ / "bare.mp3";
    return path;
}

std::string TagFileTest::MakeFile(const std::string& name, const std::string& kind) {
    const std::string path = dir_ / name;
    std::filesystem::copy_file(BareMp3(), path, std::filesystem::copy_options::overwrite_existing);
    IdTool("make " + fixtures::ShellQuote(kind) + " " + fixtures::ShellQuote(path));
    return path;
}

std::string TagFileTest::Dump(const std::string& path) {
    return IdTool("dump " + fixtures::ShellQuote(path));
}

std::string TagFileTest::TbpmFrames(const std::string& path) {
    return IdTool("tbpm " + fixtures::ShellQuote(path));
}

}  // namespace tagtest
