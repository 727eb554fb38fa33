// What a tag write keeps beyond the tag: extended attributes and ACLs, hard links,
// and a sound file with no copy left behind when the writer is killed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "support/fixtures.h"
#include "tags/tag_fixture.h"
#include "tags/tbpm_writer.h"

namespace pulsegrid {
namespace {

namespace fs = std::filesystem;
using fixtures::ReadFileBytes;
using fixtures::ShellQuote;
using tagtest::TagFileTest;

constexpr const char* kCopyPrefix = ".pulsegrid-tag-";

std::vector<std::string> Copies(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind(kCopyPrefix, 0) == 0)
            names.push_back(e.path().string());
    }
    return names;
}

// Every extended attribute, as the attr tools show them.
std::string Attributes(const std::string& path) {
    std::string out;
    fixtures::RunCommand("getfattr --absolute-names -d -m - -e hex " + ShellQuote(path), &out);
    return out;
}

// A POSIX access ACL in the kernel's form: the owner may read and write, user 65534
// and the group may read, others nothing.
std::string AccessAcl() {
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const uint32_t kVersion = 2, kNoId = UINT32_MAX;
    const Entry entries[] = {
        {0x01, 6, kNoId}, {0x02, 4, 65534}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}};
    std::string acl(reinterpret_cast<const char*>(&kVersion), sizeof kVersion);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

class TagRewriteTest : public TagFileTest {};

TEST_F(TagRewriteTest, KeepsExtendedAttributesAclsAndHardLinks) {
    // On the build folder's disk: the system's temporary folder may not take user
    // attributes.
    const fs::path disk = fs::path(PG_DISK_TEST_DIR) / ("attrs-" + std::to_string(::getpid()));
    fs::remove_all(disk);
    fs::create_directories(disk);
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove_all(path); }
    } remove{disk};

    const std::string file = (disk / "tagged.mp3").string();
    fs::copy_file(MakeFile("tagged.mp3", "v24"), file);
    const std::string acl = AccessAcl();
    if (::setxattr(file.c_str(), "user.xdg.tags", "dance,late", 10, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on " << disk;
    ASSERT_EQ(::setxattr(file.c_str(), "user.binary", "\0\1\2\0", 4, 0), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    if (::geteuid() == 0) {
        ASSERT_EQ(::setxattr(file.c_str(), "trusted.pulsegrid", "t", 1, 0), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::string attributes = Attributes(file);
    ASSERT_NE(attributes.find("user.xdg.tags=0x64616e63652c6c617465"), std::string::npos)
        << attributes;
    ASSERT_NE(attributes.find("system.posix_acl_access="), std::string::npos) << attributes;

    TagWriteResult r = WriteTempoTag(file, "129.17", false);
    ASSERT_EQ(r.outcome, TagWriteOutcome::kWritten) << r.message;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced by the checked copy
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Attributes(file), attributes);
    EXPECT_EQ(TbpmFrames(file), "0 12917\n");

    // A second name for the same file: the write goes into the inode both share.
    const std::string alias = (disk / "alias.mp3").string();
    ASSERT_EQ(::link(file.c_str(), alias.c_str()), 0);
    const std::string framesBefore = Dump(alias);
    r = WriteTempoTag(alias, "085.50", true);
    ASSERT_EQ(r.outcome, TagWriteOutcome::kWritten) << r.message;
    struct stat linked {};
    ASSERT_EQ(::stat(file.c_str(), &linked), 0);
    EXPECT_EQ(linked.st_ino, after.st_ino);
    EXPECT_EQ(linked.st_nlink, 2u);
    EXPECT_EQ(TbpmFrames(file), "0 085.50\n");
    EXPECT_EQ(Attributes(file), attributes);
    const std::string framesAfter = Dump(alias);
    EXPECT_EQ(framesAfter.substr(framesAfter.find("audio ")),
              framesBefore.substr(framesBefore.find("audio ")));
    EXPECT_TRUE(Copies(disk).empty());
}

// Starts the write loop on `file`; returns its pid.
pid_t StartWriter(const std::string& file, const std::vector<std::string>& options) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(PG_TAG_WRITE_LOOP),
                                const_cast<char*>(file.c_str())};
        for (const std::string& o : options)
            argv.push_back(const_cast<char*>(o.c_str()));
        argv.push_back(nullptr);
        ::execv(PG_TAG_WRITE_LOOP, argv.data());
        ::_exit(127);
    }
    return pid;
}

TEST_F(TagRewriteTest, AKilledWriterLeavesASoundFileAndNoCopy) {
    const std::string file = MakeFile("killed.mp3", "v24");
    // The file can only ever hold these three images: as it was, or with either tempo
    // (the loop writes 129.17 and 128.00 by turns).
    const std::string original = ReadFileBytes(file);
    ASSERT_EQ(WriteTempoTag(file, "129.17", false).outcome, TagWriteOutcome::kWritten);
    const std::string first = ReadFileBytes(file);
    ASSERT_EQ(WriteTempoTag(file, "128.00", false).outcome, TagWriteOutcome::kWritten);
    const std::string second = ReadFileBytes(file);
    ASSERT_EQ(WriteTempoTag(file, "129.17", false).outcome, TagWriteOutcome::kWritten);
    ASSERT_TRUE(ReadFileBytes(file) == first);
    const std::set<std::string> sound{original, first, second};
    fixtures::WriteFileBytes(file, original);

    std::mt19937 random(20240917);
    std::uniform_int_distribution<int> delayMicroseconds(0, 25000);
    int windowCopies = 0;
    int ownHandlerRuns = 0;  // the program's handler ran after the cleanup
    struct Mode {
        const char* name;
        std::vector<std::string> options;
        int runs;
        bool sigkill;
    };
    // A named working copy cannot outlive SIGKILL; it must not outlive SIGTERM.
    const Mode modes[] = {
        {"unnamed copy, SIGKILL", {}, 50, true},
        {"unnamed copy, SIGTERM", {}, 50, false},
        {"named copy, SIGTERM", {"--named"}, 15, false},
        {"named copy, own SIGTERM handler", {"--named", "--own-handler"}, 15, false}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        for (int run = 0; run < mode.runs; ++run) {
            const pid_t writer = StartWriter(file, mode.options);
            ASSERT_GT(writer, 0);
            ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
            ::kill(writer, mode.sigkill ? SIGKILL : SIGTERM);
            int status = 0;
            ASSERT_EQ(::waitpid(writer, &status, 0), writer);
            if (mode.options.size() == 2 && WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 3);
                ++ownHandlerRuns;
            } else {
                ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
                EXPECT_EQ(WTERMSIG(status), mode.sigkill ? SIGKILL : SIGTERM);
            }
            ASSERT_TRUE(sound.count(ReadFileBytes(file))) << "run " << run << ": damaged file";
            for (const std::string& copy : Copies(dir_.path())) {
                // Only a checked copy about to be renamed may be left, and only by SIGKILL.
                EXPECT_TRUE(mode.sigkill &&
                            (ReadFileBytes(copy) == first || ReadFileBytes(copy) == second))
                    << "run " << run << ": left " << copy;
                ++windowCopies;
                fs::remove(copy);
            }
        }
    }
    // The window is an instant of each write: hitting it more than rarely means the
    // copy is named for longer.
    EXPECT_LE(windowCopies, 3);
    EXPECT_GT(ownHandlerRuns, 0);  // not every writer was killed before it started
    const std::string dump = Dump(file);
    EXPECT_NE(dump.find("text=['Für Elise ♪']"), std::string::npos) << dump;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace pulsegrid
