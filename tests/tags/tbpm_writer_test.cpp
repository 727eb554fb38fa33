/*
 * Checks WriteTempoTag against readers that share no code with it: mutagen through IdTool for the
 * frames, and libmpg123 for the decoded audio. Each test builds files in dir_ with MakeFile or
 * id3tool.py, calls WriteTempoTag and checks the outcome and message. It then checks one of two
 * results: the file's bytes are unchanged, or every non-TBPM frame, the audio line and the PCM
 * match what was there before. Folder entry counts show that no working copy was left. Writes
 * under a file size limit run in a forked child that reports back through a pipe.
 */
#include "tags/tbpm_writer.h"

#include <fcntl.h>
#include <mpg123.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "fileio/regular_file.h"
#include "support/fixtures.h"
#include "tags/tag_fixture.h"

namespace pulsegrid {
namespace {

namespace fs = std::filesystem;
using fixtures::ReadFileBytes;
using fixtures::ShellQuote;
using tagtest::IdTool;
using tagtest::TagFileTest;

// Decoded PCM of an MP3 file, through libmpg123 (independent of the tag code).
std::string DecodedPcm(const std::string& path) {
    // libmpg123 must be initialised before a handle is made; this runs on every decode. A handle
    // that cannot be made yields an empty result, and a file that cannot be opened also yields "".
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return "";
    // Keeps the library's own messages off stderr, so damaged or odd files do not clutter the test
    // output.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    std::string pcm;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        unsigned char buf[16384];
        size_t done = 0;
        int rc;
        // Bytes from every call are appended, including the last partial block. The loop ends at
        // the first return code that is neither OK nor a format change, which is the end of the
        // stream or an error.
        do {
            rc = mpg123_read(mh, buf, sizeof buf, &done);
            pcm.append(reinterpret_cast<char*>(buf), done);
        } while (rc == MPG123_OK || rc == MPG123_NEW_FORMAT);
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return pcm;
}

// The names are sorted so that a whole listing can be compared with an expected vector. The tests
// also use the count as a check that no working copy was left behind.
std::vector<std::string> FolderEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// `dump` output without its TBPM and version lines.
std::string OtherFrames(const std::string& dump) {
    // Walks the dump line by line. A last line with no line end still gets one appended, and lines
    // that start with "TBPM" or "version" are dropped. For example, "version 2.3\nTBPM x\nTIT2 y"
    // becomes "TIT2 y\n".
    std::string out;
    size_t pos = 0;
    while (pos < dump.size()) {
        size_t end = dump.find('\n', pos);
        if (end == std::string::npos)
            end = dump.size();
        const std::string line = dump.substr(pos, end - pos);
        if (line.rfind("TBPM", 0) != 0 && line.rfind("version", 0) != 0)
            out += line + "\n";
        pos = end + 1;
    }
    return out;
}

std::string FirstLine(const std::string& text) {
    // With no line end, find returns npos and the whole text comes back.
    return text.substr(0, text.find('\n'));
}

std::string AudioLine(const std::string& dump) {
    const size_t at = dump.find("audio ");
    // Returns "" when no audio line exists. When the audio line is last with no line end, the
    // oversized length is clamped by substr to the rest of the text.
    return at == std::string::npos ? "" : dump.substr(at, dump.find('\n', at) - at);
}

class WriteTempoTagTest : public TagFileTest {
protected:
    // Runs the write in a child process whose files may not grow past `limit` bytes,
    // as on a full disk (writes fail with EFBIG).
    TagWriteResult WriteUnderSizeLimit(const std::string& path, rlim_t limit) {
        // The pipe carries one message: the outcome's digit followed by the message text.
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            ::signal(SIGXFSZ, SIG_IGN);
            // The soft and hard limits are the same, so the child cannot raise the limit again.
            const rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            const TagWriteResult r = WriteTempoTag(path, "129.17", false);
            // One character holds the outcome, so this encoding only works while every
            // TagWriteOutcome value is between 0 and 9.
            const std::string msg = std::to_string(static_cast<int>(r.outcome)) + r.message;
            (void)!::write(fds[1], msg.data(), msg.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        // The parent has closed its write end, so read returns 0 once the child exits and its end
        // closes.
        std::string msg;
        char buf[512];
        ssize_t got;
        while ((got = ::read(fds[0], buf, sizeof buf)) > 0)
            msg.append(buf, got);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        TagWriteResult r;  // a writer that died without a word failed
        r.outcome = TagWriteOutcome::kTagError;
        r.message = "the writing process ended without a result";
        if (!msg.empty()) {
            // Reverses the child's encoding: the first character gives the outcome, and the rest
            // is the message.
            r.outcome = static_cast<TagWriteOutcome>(msg[0] - '0');
            r.message = msg.substr(1);
        }
        return r;
    }

    void ExpectUntouched(const std::string& path, const std::string& bytes) {
        // EXPECT_TRUE on the comparison reports only the path, rather than printing two binary
        // file images.
        EXPECT_TRUE(ReadFileBytes(path) == bytes) << path << " changed";
    }
};

// For each tag kind, checks the ID3 version after the write. v22, v1 and none come out as 2.3, and
// tags that had 2.4 stay 2.4. It also checks for a single Latin-1 TBPM, unchanged other frames, an
// unchanged audio line and identical decoded PCM.
TEST_F(WriteTempoTagTest, KeepsVersionFramesAndAudioAcrossTheVersionMatrix) {
    struct Case {
        const char* kind;
        const char* versionAfter;
    };
    const Case cases[] = {{"v23", "version 2.3"},          {"v24", "version 2.4"},
                          {"v22", "version 2.3"},          {"v1", "version 2.3"},
                          {"both", "version 2.4"},         {"none", "version 2.3"},
                          {"v23-latin1", "version 2.3"},   {"v23-tight", "version 2.3"},
                          {"v24-two-tbpm", "version 2.4"}, {"v23-utf16-tbpm", "version 2.3"},
                          {"v24-ape-v1", "version 2.4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = MakeFile(std::string(c.kind) + ".mp3", c.kind);
        const std::string dumpBefore = Dump(path);
        const std::string pcmBefore = DecodedPcm(path);
        // Guards against a decode that failed or came out nearly empty, which would make the PCM
        // comparison below pass for nothing.
        ASSERT_GT(pcmBefore.size(), 100000u);

        const TagWriteResult r = WriteTempoTag(path, "129.17", false);
        ASSERT_EQ(r.outcome, TagWriteOutcome::kWritten) << r.message;
        // Without the dotted option the stored text has no dot: "129.17" becomes "12917".
        EXPECT_EQ(r.tagText, "12917");

        const std::string dumpAfter = Dump(path);
        EXPECT_EQ(FirstLine(dumpAfter), c.versionAfter);
        EXPECT_NE(dumpAfter.find("\nTBPM TBPM(encoding=<Encoding.LATIN1: 0>, text=['12917'])\n"),
                  std::string::npos)
            << dumpAfter;
        EXPECT_EQ(OtherFrames(dumpAfter), OtherFrames(dumpBefore));
        EXPECT_EQ(AudioLine(dumpAfter), AudioLine(dumpBefore));
        EXPECT_TRUE(DecodedPcm(path) == pcmBefore);
    }
    // One entry per case means no working copy stayed in the folder.
    EXPECT_EQ(FolderEntries(dir_.path()).size(), std::size(cases));  // no copies left
}

TEST_F(WriteTempoTagTest, StoresTheDottedFormWhenAskedAndReplacesAnEarlierWrite) {
    const std::string path = MakeFile("dots.mp3", "v24");
    // With the dotted option the text is stored as given.
    EXPECT_EQ(WriteTempoTag(path, "085.50", true).outcome, TagWriteOutcome::kWritten);
    EXPECT_EQ(TbpmFrames(path), "0 085.50\n");
    // The second write replaces the first TBPM rather than adding one, and "1200.00" is stored as
    // "120000".
    EXPECT_EQ(WriteTempoTag(path, "1200.00", false).outcome, TagWriteOutcome::kWritten);
    EXPECT_EQ(TbpmFrames(path), "0 120000\n");
}

TEST_F(WriteTempoTagTest, NeverWritesATextThatIsNotATempo) {
    const std::string path = MakeFile("kept.mp3", "v23");
    const std::string bytes = ReadFileBytes(path);
    // Empty, zero, words and a zero with no dot are all refused, and none of them produce tag
    // text.
    for (const char* text : {"", "000.00", "Scanning", "ERR:Read Only", "00000"}) {
        const TagWriteResult r = WriteTempoTag(path, text, false);
        EXPECT_EQ(r.outcome, TagWriteOutcome::kNotATempo) << text;
        EXPECT_EQ(r.tagText, "");
    }
    ExpectUntouched(path, bytes);
    // The v23 file already carried TBPM "12917", and it is still there after the refused writes.
    EXPECT_EQ(TbpmFrames(path), "0 12917\n");
}

TEST_F(WriteTempoTagTest, LeavesReadOnlyFilesAloneEvenForRoot) {
    const std::string path = MakeFile("locked.mp3", "v23");
    const std::string bytes = ReadFileBytes(path);
    // Mode 0444 is reported as kReadOnly and the file is left alone, although root could still
    // open it for writing.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(IsReadOnlyFile(path));
    const TagWriteResult r = WriteTempoTag(path, "129.17", false);
    EXPECT_EQ(r.outcome, TagWriteOutcome::kReadOnly);
    ExpectUntouched(path, bytes);

    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_FALSE(IsReadOnlyFile(path));
    // A file that does not exist does not count as read-only.
    EXPECT_FALSE(IsReadOnlyFile(dir_ / "missing.mp3"));

    // Writable by its owner only: read-only for anyone else.
    if (::geteuid() == 0) {
        // The folder becomes 0711, so the unprivileged user can pass through it to the 0644 file
        // owned by root.
        fs::permissions(dir_.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const pid_t child = ::fork();
        if (child == 0) {
            // The group is set first, because after setuid the process could no longer change it.
            // Exit status 2 means it could not give up root, and 0 means the file counted as
            // read-only for that user.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::_exit(IsReadOnlyFile(path) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(WriteTempoTagTest, ReportsFilesItCannotWriteAndLeavesThemAsTheyWere) {
    const std::string empty = dir_ / "empty.mp3";
    fixtures::WriteFileBytes(empty, "");
    const std::string text = dir_ / "text.mp3";
    fixtures::WriteFileBytes(text, std::string(4000, 'x') + "\nnot audio\n");
    const std::string corrupt = MakeFile("corrupt.mp3", "corrupt-size");
    const std::string folder = dir_ / "folder.mp3";
    fs::create_directory(folder);

    struct Case {
        std::string path;
        const char* reasonPart;
    };
    const Case cases[] = {{empty, "no MPEG audio"},
                          {text, "no MPEG audio"},
                          {corrupt, "claims more bytes"},
                          {folder, "not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The folder has no bytes to keep, so only regular files are compared afterwards.
        const std::string bytes = fs::is_regular_file(c.path) ? ReadFileBytes(c.path) : "";
        const TagWriteResult r = WriteTempoTag(c.path, "129.17", false);
        EXPECT_EQ(r.outcome, TagWriteOutcome::kTagError);
        EXPECT_NE(r.message.find(c.reasonPart), std::string::npos) << r.message;
        if (fs::is_regular_file(c.path))
            ExpectUntouched(c.path, bytes);
    }

    // A missing path gives the system's "No such file" reason, and the call must not create the
    // file.
    const TagWriteResult missing = WriteTempoTag(dir_ / "missing.mp3", "129.17", false);
    EXPECT_EQ(missing.outcome, TagWriteOutcome::kTagError);
    EXPECT_NE(missing.message.find("No such file"), std::string::npos) << missing.message;
    EXPECT_FALSE(fs::exists(dir_ / "missing.mp3"));
    // Only the four case entries remain: the empty file, the text file, the corrupt file and the
    // folder.
    EXPECT_EQ(FolderEntries(dir_.path()).size(), std::size(cases));  // no copies left
}

TEST_F(WriteTempoTagTest, RefusesToDropFramesTheTagLibraryCannotKeep) {
    // A 2.2 frame without a 2.3 form would silently vanish in the rewrite.
    const std::string path = MakeFile("unknown22.mp3", "v22-unknown");
    const std::string bytes = ReadFileBytes(path);
    const TagWriteResult r = WriteTempoTag(path, "129.17", false);
    EXPECT_EQ(r.outcome, TagWriteOutcome::kTagError);
    // The message names the frame that would be lost by its position and ID.
    EXPECT_EQ(r.message, "the tag library would not keep frame 6 (XYZ) as it was; not rewritten");
    ExpectUntouched(path, bytes);

    // A frame its writer marked for discarding when the tag changes may go.
    const std::string marked = MakeFile("marked.mp3", "v23-discardable");
    const TagWriteResult m = WriteTempoTag(marked, "129.17", false);
    EXPECT_EQ(m.outcome, TagWriteOutcome::kWritten) << m.message;
    EXPECT_NE(Dump(marked).find("text=['Kept']"), std::string::npos);
}

TEST_F(WriteTempoTagTest, NeverLosesAFrameOfADamagedOrUnusualTag) {
    // Each file ends untouched with the reason given, or written with every frame the
    // independent reader saw before and exactly one TBPM.
    struct Case {
        std::string name;
        std::string make;    // id3tool.py arguments before the file name
        std::string reason;  // empty: the file is written
    };
    // 2 versions, 3 kinds of damage and 3 places give 18 cases, and a stray case per version
    // brings that to 20 damaged tags.
    std::vector<Case> cases;
    for (const char* version : {"3", "4"}) {
        for (const char* how : {"id", "past-end", "into-audio"}) {
            for (const char* where : {"first", "middle", "last"}) {
                cases.push_back({std::string("v2") + version + "-" + how + "-" + where,
                                 std::string("damage ") + version + " " + where + " " + how,
                                 "the tag is damaged after frame "});
            }
        }
        cases.push_back({std::string("v2") + version + "-stray",
                         std::string("damage ") + version + " last stray",
                         "the tag is damaged after frame "});
    }
    cases.push_back({"terminated", "make v23-terminated", ""});
    cases.push_back({"unknown-id", "make v23-unknown-id", ""});
    // The tag library rewrites genre references: the same genres in another form lose
    // nothing; an emptied frame or a repeated genre is refused.
    for (const char* genre : {"(17)Rock", "(17)Hard Rock", "(4)(17)", "((literal"})
        cases.push_back({genre, std::string("make 'v23-genre:") + genre + "'", ""});
    for (const char* genre : {"((empty)", "(17)(RX)Rock"}) {
        cases.push_back({genre, std::string("make 'v23-genre:") + genre + "'",
                         "the tag library would not keep frame 2 (TCON) as it was; not rewritten"});
    }
    // The tag library drops status flags and stores an undecodable compressed frame
    // empty: both frames would change.
    cases.push_back({"read-only-flag", "make v23-read-only-flag",
                     "the tag library would not keep frame 2 (TCOP) as it was; not rewritten"});
    cases.push_back({"compressed-garbage", "make compressed-garbage",
                     "the tag library would not keep frame 2 (TXXX) as it was; not rewritten"});
    // A 2.2 tag becomes 2.3: its frames must come out as their 2.3 twins with the same
    // data, and a compressed one cannot be read at all.
    cases.push_back({"v22-rich", "make v22-rich", ""});
    cases.push_back({"v22-comment-no-separator", "make v22-comment-no-separator",
                     "the tag library would not keep frame 4 (COM) as it was; not rewritten"});
    cases.push_back({"v22-original-artist", "make v22-original-artist",
                     "the tag library would not keep frame 6 (TOA) as it was; not rewritten"});
    cases.push_back({"v22-compressed", "make v22-compressed",
                     "the ID3v2.2 tag is marked compressed, a form no program can read; not "
                     "rewritten"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / (c.name + ".mp3");
        fs::copy_file(BareMp3(), path);
        std::string reason = c.reason;
        // The script's output comes before the dump comparison. For damage cases its first line is
        // joined to the expected reason prefix.
        const std::string goodFrames = IdTool(c.make + " " + ShellQuote(path));
        if (c.make.rfind("damage", 0) == 0)
            reason += FirstLine(goodFrames) + (FirstLine(goodFrames) == "0" ? " (before" : " (");
        const std::string bytes = ReadFileBytes(path);
        // A dump is taken only for cases that should be written; refused cases are compared byte
        // for byte instead.
        const std::string dumpBefore = reason.empty() ? Dump(path) : "";

        const TagWriteResult r = WriteTempoTag(path, "129.17", false);
        if (reason.empty()) {
            ASSERT_EQ(r.outcome, TagWriteOutcome::kWritten) << r.message;
            EXPECT_EQ(OtherFrames(Dump(path)), OtherFrames(dumpBefore));
            EXPECT_EQ(TbpmFrames(path), "0 12917\n");
        } else {
            EXPECT_EQ(r.outcome, TagWriteOutcome::kTagError);
            // rfind from position 0 tests for a prefix: the message must begin with the reason.
            EXPECT_EQ(r.message.rfind(reason, 0), 0u) << r.message;
            EXPECT_NE(r.message.find("; not rewritten"), std::string::npos) << r.message;
            ExpectUntouched(path, bytes);
        }
    }
    // One file per case; any extra entry would be a working copy left behind.
    EXPECT_EQ(FolderEntries(dir_.path()).size(), cases.size());  // no copies left
}

TEST_F(WriteTempoTagTest, WritesTheTargetOfASymbolicLink) {
    const std::string target = MakeFile("real.mp3", "v24");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // When root, the target's group becomes 65534. When not root, the assertion passes whatever
    // chown returned.
    ASSERT_EQ(::chown(target.c_str(), ::geteuid(), 65534) == 0 || ::geteuid() != 0, true);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    const std::string link = dir_ / "link.mp3";
    // The link points to the relative name "real.mp3". The write must follow it, and the link must
    // stay a link with the same target.
    fs::create_symlink("real.mp3", link);

    const TagWriteResult r = WriteTempoTag(link, "100.00", false);
    ASSERT_EQ(r.outcome, TagWriteOutcome::kWritten) << r.message;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "real.mp3");
    EXPECT_EQ(TbpmFrames(target), "0 10000\n");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // Mode, owner and group of the target must come through the rewrite unchanged.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST_F(WriteTempoTagTest, AFullDiskLeavesTheFileAsItWas) {
    // The tag has no padding, so the new frame makes the file grow: the copy fits
    // under the limit, the tag library's write does not.
    const std::string tight = MakeFile("tight.mp3", "v23-tight");
    const std::string bytes = ReadFileBytes(tight);
    // With the limit at the file's own size, the copy fits but the grown tag does not. The result
    // is a "disk full" report with the file untouched.
    TagWriteResult r = WriteUnderSizeLimit(tight, bytes.size());
    EXPECT_EQ(r.outcome, TagWriteOutcome::kTagError);
    EXPECT_NE(r.message.find("disk full"), std::string::npos) << r.message;
    ExpectUntouched(tight, bytes);

    // Not even room for the copy.
    r = WriteUnderSizeLimit(tight, bytes.size() / 2);
    EXPECT_EQ(r.outcome, TagWriteOutcome::kTagError);
    EXPECT_NE(r.message.find("File too large"), std::string::npos) << r.message;
    ExpectUntouched(tight, bytes);
    // Both failed writes removed their partial copies.
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"tight.mp3"});

    // A real file system that runs full, where one can be mounted: first without
    // room for the copy, then with room for the copy but not for the grown tag.
    const std::string mnt = dir_ / "small";
    fs::create_directory(mnt);
    // Mounting needs privileges. Without them the test is skipped here, and the results above it
    // still count.
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here; the size limit cases stand";
    }
    // This is destroyed at the end of the test body, which unmounts the tmpfs before dir_ removes
    // the folder.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{mnt};
    // Whole pages, so that any growth needs a page more (trailing zeros after the
    // audio are skipped by decoders).
    const std::string paged = bytes + std::string((4096 - bytes.size() % 4096) % 4096, '\0');
    const std::string onSmall = mnt + "/tight.mp3";
    fixtures::WriteFileBytes(onSmall, paged);
    const std::string filler = mnt + "/filler";
    {
        const std::string block(4096, 'f');
        FILE* f = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Writes and flushes page by page until the tmpfs refuses more, so filler takes all the
        // free space.
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    // Rounds down to whole pages, dropping a partial last block.
    const uintmax_t full = fs::file_size(filler) / 4096 * 4096;
    // Frees only 8192 bytes, less than a copy of the file needs, so making the copy fails with "No
    // space left".
    fs::resize_file(filler, full - 8192);  // less room than the file takes
    r = WriteTempoTag(onSmall, "129.17", false);
    EXPECT_EQ(r.outcome, TagWriteOutcome::kTagError);
    EXPECT_NE(r.message.find("No space left"), std::string::npos) << r.message;
    ExpectUntouched(onSmall, paged);
    // Frees exactly the file's size, so the copy fits but the grown tag does not, giving "disk
    // full".
    fs::resize_file(filler, full - paged.size());  // room for exactly one copy
    r = WriteTempoTag(onSmall, "129.17", false);
    EXPECT_EQ(r.outcome, TagWriteOutcome::kTagError);
    EXPECT_NE(r.message.find("disk full"), std::string::npos) << r.message;
    ExpectUntouched(onSmall, paged);

    // Only tight.mp3 and filler remain on the small file system.
    EXPECT_EQ(FolderEntries(mnt).size(), 2u);
}

}  // namespace
}  // namespace pulsegrid
