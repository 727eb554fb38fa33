/*
 * Tests that ReadTrackTags fills TrackTags with UTF-8 title, artist and tempo text from ID3v2.2,
 * 2.3 and 2.4 and ID3v1 tags, choosing ID3v2 first for each field. The tests also cover falling
 * back to a title cut from the file name, leaving the fields alone for names that are not MP3, and
 * reporting an outcome and message for files it cannot read. Each test writes a named fixture with
 * MakeFile and passes the returned path to ReadTrackTags.
 */
#include "tags/track_tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"
#include "tags/tag_fixture.h"

namespace pulsegrid {
namespace {

using tagtest::TagFileTest;

class ReadTrackTagsTest : public TagFileTest {
protected:
    // Fails the test with the path if the status is not ok, but still returns the tags so the
    // field checks that follow also run and report.
    TrackTags Read(const std::string& path) {
        TrackTags tags;
        EXPECT_TRUE(ReadTrackTags(path, tags).ok()) << path;
        return tags;
    }
};

TEST_F(ReadTrackTagsTest, ReadsEveryId3v2VersionAsUtf8) {
    const TrackTags v23 = Read(MakeFile("v23.mp3", "v23"));
    EXPECT_EQ(v23.title, "Für Elise");  // UTF-16 in the tag
    EXPECT_EQ(v23.artist, "Beyoncé");   // ISO-8859-1 in the tag
    EXPECT_EQ(v23.bpmText, "129.17");

    const TrackTags v24 = Read(MakeFile("v24.mp3", "v24"));
    EXPECT_EQ(v24.title, "Für Elise ♪");  // UTF-8 in the tag
    EXPECT_EQ(v24.artist, "Beyoncé");
    EXPECT_EQ(v24.bpmText, "128.50");

    const TrackTags v22 = Read(MakeFile("v22.mp3", "v22"));
    EXPECT_EQ(v22.title, "Für Elise");
    EXPECT_EQ(v22.artist, "Beyoncé");
    EXPECT_EQ(v22.bpmText, "120.00");

    const TrackTags latin = Read(MakeFile("latin.mp3", "v23-latin1"));
    EXPECT_EQ(latin.title, "Beyoncé");
    EXPECT_EQ(latin.bpmText, "");
}

TEST_F(ReadTrackTagsTest, ReadsAUtf16TempoLikeAnyOther) {
    EXPECT_EQ(Read(MakeFile("wide.mp3", "v23-utf16-tbpm")).bpmText, "128.00");
}

TEST_F(ReadTrackTagsTest, TakesEachFieldFromId3v2BeforeId3v1) {
    const TrackTags v1 = Read(MakeFile("v1.mp3", "v1"));
    EXPECT_EQ(v1.title, "Beyoncé");
    EXPECT_EQ(v1.artist, "Artist One");
    EXPECT_EQ(v1.bpmText, "");

    // The ID3v2 tag has a title but no artist: the artist comes from ID3v1.
    const TrackTags both = Read(MakeFile("both.mp3", "both"));
    EXPECT_EQ(both.title, "Version Two");
    EXPECT_EQ(both.artist, "Artist One");
}

TEST_F(ReadTrackTagsTest, FallsBackToTheFileNameWithoutATitle) {
    TrackTags none;
    // "A.B.mp3" has no tag, so the title comes from the name cut at its first point: "A".
    const TagReadStatus status = ReadTrackTags(MakeFile("A.B.mp3", "none"), none);
    EXPECT_EQ(status.outcome, TagReadOutcome::kNoTag);
    EXPECT_EQ(status.message, "no ID3 tag");
    EXPECT_EQ(none.title, "A");
    EXPECT_EQ(none.artist, "");
    EXPECT_EQ(none.bpmText, "");

    // Reusing `none` shows that a later call resets the title rather than keeping "A". For ".mp3"
    // the first point is the first character, so the title is "".
    EXPECT_EQ(ReadTrackTags(MakeFile(".mp3", "none"), none).outcome, TagReadOutcome::kNoTag);
    EXPECT_EQ(none.title, "");
    // The extension is matched without regard to case.
    EXPECT_EQ(Read(MakeFile("Loud.MP3", "v23")).title, "Für Elise");
    // A name ending in "mp3" with no point is still read as MP3. Having no point, it falls back to
    // an empty title.
    EXPECT_EQ(ReadTrackTags(MakeFile("NoDot_mp3", "none"), none).outcome, TagReadOutcome::kNoTag);
    EXPECT_EQ(none.title, "");
}

TEST_F(ReadTrackTagsTest, LeavesTheRowAloneForANameThatIsNotMp3) {
    // The fields are set in advance so the checks below show that a kNotMp3Name result writes
    // nothing.
    TrackTags tags{"keep", "me", "001.00"};
    EXPECT_EQ(ReadTrackTags(MakeFile("song.wav", "v23"), tags).outcome,
              TagReadOutcome::kNotMp3Name);
    EXPECT_EQ(tags.title, "keep");
    EXPECT_EQ(tags.artist, "me");
    EXPECT_EQ(tags.bpmText, "001.00");
    // The name "mp" is shorter than the extension itself.
    EXPECT_EQ(ReadTrackTags("mp", tags).outcome, TagReadOutcome::kNotMp3Name);
}

TEST_F(ReadTrackTagsTest, UnreadableFilesStillGiveARow) {
    // Missing, empty, not audio at all, a broken tag size, a compressed frame of
    // garbage, a folder and a FIFO with MP3 names: never a crash or a hang.
    const std::string empty = dir_ / "Empty.mp3";
    fixtures::WriteFileBytes(empty, "");
    const std::string text = dir_ / "Text.mp3";
    fixtures::WriteFileBytes(text, "just some text, no audio\n");
    const std::string folder = dir_ / "Folder.mp3";
    std::filesystem::create_directory(folder);
    const std::string fifo = dir_ / "Pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    const struct {
        std::string path;
        TagReadOutcome outcome;
        std::string message;
    } cases[] = {
        {dir_ / "Missing.mp3", TagReadOutcome::kUnreadable, "No such file or directory"},
        {empty, TagReadOutcome::kNoTag, "no ID3 tag"},
        {text, TagReadOutcome::kNoTag, "no ID3 tag"},
        {folder, TagReadOutcome::kUnreadable, "is a folder, not a file"},
        {fifo, TagReadOutcome::kUnreadable, "not a regular file"},
    };
    for (const auto& [path, outcome, message] : cases) {
        // Starting from non-empty fields proves that every failure case clears the artist and
        // tempo and sets the fallback title.
        TrackTags tags{"x", "y", "z"};
        const TagReadStatus status = ReadTrackTags(path, tags);
        EXPECT_EQ(status.outcome, outcome) << path;
        EXPECT_EQ(status.message, message) << path;
        EXPECT_EQ(tags.title, FallbackTitle(path)) << path;
        EXPECT_EQ(tags.artist, "") << path;
        EXPECT_EQ(tags.bpmText, "") << path;
    }

    const TrackTags corrupt = Read(MakeFile("Corrupt.mp3", "corrupt-size"));
    // With a broken tag size, either the tag's title or the file-name fallback is accepted; the
    // test only requires that reading returns.
    EXPECT_TRUE(corrupt.title == "Broken" || corrupt.title == "Corrupt") << corrupt.title;

    const TrackTags squeezed = Read(MakeFile("Squeezed.mp3", "compressed-garbage"));
    // A frame whose compressed data is garbage does not stop the other frames from being read.
    EXPECT_EQ(squeezed.title, "Squeezed");
    EXPECT_EQ(squeezed.artist, "Packer");
}

TEST(FallbackTitleTest, CutsTheNameBeforeItsFirstPoint) {
    EXPECT_EQ(FallbackTitle("/music/A.B.mp3"), "A");
    EXPECT_EQ(FallbackTitle("/music/.mp3"), "");
    EXPECT_EQ(FallbackTitle("Song.mp3"), "Song");
    // Only the last path component is cut, so the point in "music.d" is ignored and "Song" has no
    // point, giving "".
    EXPECT_EQ(FallbackTitle("/music.d/Song"), "");
}

}  // namespace
}  // namespace pulsegrid
