/*
 * Checks the system helpers the folder tree relies on. These read a mounts-format table, classify
 * file-system types, split a network mount source into protocol, server and share, and take a
 * drive type from a sysfs-style tree. Others read path attributes and folder entries, join paths
 * and test prefixes, and compare names while ignoring case. Each helper takes the file or root to
 * read as a parameter, so the tests point them at temporary files.
 */
#include "foldertree/platform.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pulsegrid {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using fixtures::WriteFileBytes;

TEST(MountTable, ReadsFieldsDecodesEscapesAndSkipsJunk) {
    TempDir dir;
    // Each line has device, mount point, type, options and two numbers; "\040" in a field stands
    // for a space.
    WriteFileBytes(dir / "mounts",
                   "/dev/sda1 / ext4 rw,relatime 0 0\n"
                   "# a comment\n"
                   "broken-line\n"
                   "/dev/sdb1 /media/My\\040Stick vfat rw 0 0\n"
                   "//nas/music /mnt/music cifs rw 0 0\n");
    const auto table = ReadMountTable(dir / "mounts");
    // The comment and the one-field line are skipped, leaving three entries.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].device, "/dev/sda1");
    EXPECT_EQ(table[0].mountPoint, "/");
    EXPECT_EQ(table[0].fsType, "ext4");
    EXPECT_EQ(table[1].mountPoint, "/media/My Stick");
    EXPECT_EQ(table[2].fsType, "cifs");
    // A missing table gives an empty list, not an error.
    EXPECT_TRUE(ReadMountTable(dir / "missing").empty());
}

TEST(MountTable, ClassifiesFileSystems) {
    for (const char* fs : {"proc", "sysfs", "tmpfs", "cgroup2", "overlay", "devpts", "squashfs"}) {
        EXPECT_TRUE(IsPseudoFileSystem(fs)) << fs;
    }
    for (const char* fs : {"ext4", "vfat", "btrfs", "iso9660", "cifs", "nfs4"}) {
        EXPECT_FALSE(IsPseudoFileSystem(fs)) << fs;
    }
    EXPECT_TRUE(IsNetworkFileSystem("cifs"));
    EXPECT_TRUE(IsNetworkFileSystem("nfs4"));
    EXPECT_TRUE(IsNetworkFileSystem("fuse.sshfs"));
    EXPECT_FALSE(IsNetworkFileSystem("ext4"));
}

TEST(NetworkSource, SplitsProtocolServerAndShare) {
    NetworkSource s;
    // A cifs source "//server/share" splits at its slashes; remoteName keeps the source as
    // written.
    ASSERT_TRUE(ParseNetworkSource({"//nas/music", "/mnt/m", "cifs", ""}, &s));
    EXPECT_EQ(s.protocol, "SMB");
    EXPECT_EQ(s.server, "nas");
    EXPECT_EQ(s.share, "music");
    EXPECT_EQ(s.remoteName, "//nas/music");

    // Backslashes are read as slashes, the server keeps its case, and everything past the server
    // is the share.
    ASSERT_TRUE(ParseNetworkSource({"\\\\Nas\\Music\\Rock", "/mnt/m", "smb3", ""}, &s));
    EXPECT_EQ(s.server, "Nas");
    EXPECT_EQ(s.share, "Music/Rock");

    // NFS splits "host:path" at the colon; the share keeps its leading slash.
    ASSERT_TRUE(ParseNetworkSource({"store.lan:/export/data", "/mnt/d", "nfs4", ""}, &s));
    EXPECT_EQ(s.protocol, "NFS");
    EXPECT_EQ(s.server, "store.lan");
    EXPECT_EQ(s.share, "/export/data");

    // The brackets around an IPv6 host are removed, so its own colons do not split it.
    ASSERT_TRUE(ParseNetworkSource({"[fd00::1]:/srv", "/mnt/v6", "nfs", ""}, &s));
    EXPECT_EQ(s.server, "fd00::1");
    EXPECT_EQ(s.share, "/srv");

    // sshfs drops the "user@" part, and an empty path after the colon becomes "~".
    ASSERT_TRUE(ParseNetworkSource({"ann@box:", "/mnt/s", "fuse.sshfs", ""}, &s));
    EXPECT_EQ(s.protocol, "SSH");
    EXPECT_EQ(s.server, "box");
    EXPECT_EQ(s.share, "~");

    // A local device is refused, and so are a cifs source with no server and an nfs source with no
    // colon.
    EXPECT_FALSE(ParseNetworkSource({"/dev/sda1", "/", "ext4", ""}, &s));
    EXPECT_FALSE(ParseNetworkSource({"//", "/mnt/x", "cifs", ""}, &s));
    EXPECT_FALSE(ParseNetworkSource({"nocolon", "/mnt/x", "nfs", ""}, &s));
}

TEST(DriveType, ComesFromSysfsRemovableFlagAndDeviceType) {
    TempDir sys;
    // Builds block/<name>/removable, and device/type only when a type is given.
    auto disk = [&](const std::string& name, const char* removable, const char* type) {
        fs::create_directories(sys.path() / "block" / name / "device");
        WriteFileBytes((sys.path() / "block" / name / "removable").string(), removable);
        if (type)
            WriteFileBytes((sys.path() / "block" / name / "device" / "type").string(), type);
    };
    disk("sda", "0\n", "0\n");
    disk("sdb", "1\n", "0\n");
    disk("sr0", "1\n", "5\n");
    disk("sdc", "0\n", "5\n");  // an optical drive that does not say it is removable
    disk("nvme0n1", "0\n", nullptr);
    disk("mmcblk0", "1\n", nullptr);
    const std::string root = sys.path().string();

    EXPECT_EQ(DriveTypeOf({"/dev/sda1", "/", "ext4", ""}, root), DriveType::Fixed);
    EXPECT_EQ(DriveTypeOf({"/dev/sdb1", "/media/usb", "vfat", ""}, root), DriveType::Removable);
    // Partition names lead back to their disk, such as sdb1 to sdb, nvme0n1p2 to nvme0n1 and
    // mmcblk0p1 to mmcblk0. The whole disk sdb works too.
    EXPECT_EQ(DriveTypeOf({"/dev/sdb", "/media/usb", "vfat", ""}, root), DriveType::Removable);
    EXPECT_EQ(DriveTypeOf({"/dev/sr0", "/media/cd", "iso9660", ""}, root), DriveType::CdRom);
    // Device type 5 gives CdRom even when removable is 0.
    EXPECT_EQ(DriveTypeOf({"/dev/sdc", "/media/dvd", "ext4", ""}, root), DriveType::CdRom);
    EXPECT_EQ(DriveTypeOf({"/dev/nvme0n1p2", "/home", "ext4", ""}, root), DriveType::Fixed);
    EXPECT_EQ(DriveTypeOf({"/dev/mmcblk0p1", "/media/sd", "vfat", ""}, root), DriveType::Removable);
    // Network and RAM types come from the file-system type, without looking at sysfs.
    EXPECT_EQ(DriveTypeOf({"//nas/music", "/mnt/m", "cifs", ""}, root), DriveType::Remote);
    EXPECT_EQ(DriveTypeOf({"tmpfs", "/tmp", "tmpfs", ""}, root), DriveType::RamDisk);
    // A device the sysfs tree does not know is taken as a fixed disk.
    EXPECT_EQ(DriveTypeOf({"/dev/vdz", "/data", "ext4", ""}, root), DriveType::Fixed);
}

TEST(PathAttributes, TellFoldersFilesAndMissingPaths) {
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    WriteFileBytes(dir / "file", "x");
    EXPECT_TRUE(ReadPathAttributes(dir / "sub").directory);
    const PathAttributes f = ReadPathAttributes(dir / "file");
    EXPECT_TRUE(f.exists);
    EXPECT_FALSE(f.directory);
    EXPECT_FALSE(ReadPathAttributes(dir / "nothing").exists);
    // An empty path reads as not existing.
    EXPECT_FALSE(ReadPathAttributes("").exists);
}

TEST(FolderListing, VisitsEntriesFollowsLinksAndStopsOnRequest) {
    TempDir dir;
    fs::create_directory(dir.path() / "a");
    fs::create_directory(dir.path() / "b");
    WriteFileBytes(dir / "f", "x");
    // The symlink to a folder is followed, so a, b and link count as three folders.
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");
    int dirs = 0, files = 0;
    EXPECT_TRUE(ForEachEntry(dir.path().string(), [&](const DirEntry& e) {
        (e.directory ? dirs : files)++;
        return true;
    }));
    EXPECT_EQ(dirs, 3);
    EXPECT_EQ(files, 1);
    int visited = 0;
    // Returning false stops the walk after the entry just visited, so it stops at two.
    ForEachEntry(dir.path().string(), [&](const DirEntry&) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
    // The result is false only when the folder cannot be read.
    EXPECT_FALSE(ForEachEntry(dir / "missing", [](const DirEntry&) { return true; }));
}

TEST(Paths, JoinAndPrefixAtComponentBoundaries) {
    EXPECT_EQ(JoinPath("/", "home"), "/home");
    EXPECT_EQ(JoinPath("/home", "ann"), "/home/ann");
    EXPECT_TRUE(PathHasPrefix("/home/ann/Music", "/home/ann", false));
    EXPECT_TRUE(PathHasPrefix("/home/ann", "/home/ann", false));
    // Prefixes end only at a component boundary, so /home/anna is not under /home/ann.
    EXPECT_FALSE(PathHasPrefix("/home/anna", "/home/ann", false));
    // The root is a prefix of every absolute path.
    EXPECT_TRUE(PathHasPrefix("/x", "/", false));
    // The third argument turns on case-insensitive matching.
    EXPECT_TRUE(PathHasPrefix("/HOME/Ann/x", "/home/ann", true));
    EXPECT_FALSE(PathHasPrefix("/HOME/Ann/x", "/home/ann", false));
}

TEST(Paths, NamesCompareIgnoringCaseButNeverMergeInvalidBytes) {
    EXPECT_TRUE(SameTextIgnoringCase("Ärger", "äRGER"));
    // Capital, small and final sigma are one letter.
    EXPECT_TRUE(SameTextIgnoringCase("\xCE\xA3", "\xCF\x83"));
    EXPECT_TRUE(SameTextIgnoringCase("\xCE\xA3", "\xCF\x82"));
    // A letter with a diacritic is not equal to the letter without it.
    EXPECT_FALSE(SameTextIgnoringCase("Ärger", "Arger"));
    EXPECT_FALSE(SameTextIgnoringCase("abc", "ab"));
    EXPECT_LT(CompareTextIgnoringCase("alpha", "Beta"), 0);
    EXPECT_LT(CompareTextIgnoringCase("Beta", "gamma"), 0);
    // When one name is the start of the other, the shorter sorts first.
    EXPECT_LT(CompareTextIgnoringCase("ab", "ABC"), 0);
    EXPECT_GT(CompareTextIgnoringCase("ABC", "ab"), 0);
    // Latin-1 names (not UTF-8): two different ones stay two, the same one is equal,
    // and a sequence cut off at the end is not read past it.
    EXPECT_FALSE(SameTextIgnoringCase("caf\xE9", "caf\xE8"));
    EXPECT_TRUE(SameTextIgnoringCase("CAF\xE9", "caf\xE9"));
    // Bytes that are not valid UTF-8 are compared as they are, so they never merge with a valid
    // sequence.
    EXPECT_NE(CompareTextIgnoringCase("caf\xE9", "caf\xC3\xA9"), 0);
    EXPECT_NE(CompareTextIgnoringCase("\xC3", "\xC4"), 0);
    EXPECT_FALSE(SameTextIgnoringCase("\xC0\xAF", "/"));  // an overlong form is no slash
}

}  // namespace
}  // namespace pulsegrid
