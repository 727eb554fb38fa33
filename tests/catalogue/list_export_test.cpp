/*
 * Tests ExportList, which writes a TrackList to a file as a header row followed by one row per
 * track, with every field quoted and each line ending in CRLF. The output is checked byte for byte
 * and read back through Python's csv module. The tests also check that an existing file is
 * replaced, that a failure leaves no file behind, that a read-only file is kept, and that a
 * symlink is written through while the target keeps its mode.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/list_export.h"
#include "support/fixtures.h"

using namespace pulsegrid;
using fixtures::TempDir;

namespace {

// Sorted so the comparison does not depend on directory order; it shows that no extra file is left
// next to the export.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ListExport, OneRowByteForByte) {
    TempDir dir;
    TrackList list;
    list.appendRow("Song", "", "128.00", "/Music/song.mp3");
    const std::string path = dir / "list";  // no extension is added
    const ExportResult r = ExportList(list, path);
    ASSERT_TRUE(r.ok()) << r.message;
    // An empty artist is still written as a quoted empty field.
    EXPECT_EQ(fixtures::ReadFileBytes(path),
              "\"Title\",\"Artist\",\"BPM\",\"Filename\"\r\n"
              "\"Song\",\"\",\"128.00\",\"/Music/song.mp3\"\r\n");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"list"});
}

TEST(ListExport, QuotesAndCommasReadBackExactlyByPythonCsv) {
    TempDir dir;
    TrackList list;
    // Fields hold embedded quotes and commas, and the BPM column can hold text.
    list.appendRow("Say \"Hi\", again", "A \"B\"", "Scanning", "/m/x\"y.mp3");
    list.appendRow("Ünïcode, ok", "", "", "/m/\"\".mp3");
    const std::string path = dir / "out.csv";
    ASSERT_TRUE(ExportList(list, path).ok());

    std::string out;
    const std::string script =
        "import csv,json,sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    print(json.dumps(list(csv.reader(f)), ensure_ascii=True))\n";
    fixtures::WriteFileBytes(dir / "read.py", script);
    ASSERT_EQ(fixtures::RunCommand(std::string(fixtures::kDebianPython) + " " + dir / "read.py" +
                                       " " + fixtures::ShellQuote(path),
                                   &out),
              0);
    // csv.reader gives back every field exactly as appended, so the export escaped quotes and
    // commas in a form the csv module reads.
    EXPECT_EQ(out,
              "[[\"Title\", \"Artist\", \"BPM\", \"Filename\"], "
              "[\"Say \\\"Hi\\\", again\", \"A \\\"B\\\"\", \"Scanning\", \"/m/x\\\"y.mp3\"], "
              "[\"\\u00dcn\\u00efcode, ok\", \"\", \"\", \"/m/\\\"\\\".mp3\"]]\n");
}

TEST(ListExport, ReplacesAnExistingFileAndLeavesNothingOnFailure) {
    TempDir dir;
    TrackList list;
    list.appendRow("a", "", "", "/a.mp3");
    const std::string path = dir / "list.txt";
    // Ten thousand bytes, far longer than the new text, so the check shows the file was not only
    // overwritten at its start.
    fixtures::WriteFileBytes(path, std::string(10000, 'x'));
    ASSERT_TRUE(ExportList(list, path).ok());
    EXPECT_EQ(fixtures::ReadFileBytes(path),
              "\"Title\",\"Artist\",\"BPM\",\"Filename\"\r\n\"a\",\"\",\"\",\"/a.mp3\"\r\n");

    const std::string missing = dir / "no/such/folder/list.txt";
    const ExportResult r = ExportList(list, missing);
    EXPECT_EQ(r.outcome, ExportOutcome::kCannotOpen);
    EXPECT_EQ(r.message, "Unable to open: " + missing);
    // A folder in place of the file: nothing is written, the folder stays.
    std::filesystem::create_directory(dir / "taken");
    EXPECT_EQ(ExportList(list, dir / "taken").message, "Unable to open: " + dir / "taken");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    // Only the replaced file and the folder remain; the failed exports created nothing.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"list.txt", "taken"}));
}

// The system lets root replace a file without write permission; the export does not.
TEST(ListExport, AReadOnlyFileIsNotReplaced) {
    TempDir dir;
    TrackList list;
    list.appendRow("a", "", "", "/a.mp3");
    const std::string path = dir / "kept.txt";
    fixtures::WriteFileBytes(path, "old");
    // Read-only for everyone, including the owner.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    const ExportResult r = ExportList(list, path);
    EXPECT_EQ(r.outcome, ExportOutcome::kCannotOpen);
    EXPECT_EQ(r.message, "Unable to open: " + path);
    EXPECT_EQ(fixtures::ReadFileBytes(path), "old");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"kept.txt"});
}

TEST(ListExport, ReplacingKeepsTheFileModeAndWritesThroughALink) {
    TempDir dir;
    TrackList list;
    list.appendRow("a", "", "", "/a.mp3");
    const std::string target = dir / "list.txt";
    fixtures::WriteFileBytes(target, "old");
    std::filesystem::permissions(
        target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A relative link target, resolved against the link's own folder.
    std::filesystem::create_symlink("list.txt", dir / "link.csv");
    ASSERT_TRUE(ExportList(list, dir / "link.csv").ok());
    // The link is still a link, and the new text went to its target.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
    EXPECT_EQ(fixtures::ReadFileBytes(target), ExportText(list));
    // The target keeps its owner-only read-write mode after being replaced.
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
