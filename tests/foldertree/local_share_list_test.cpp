/*
 * Checks how locally shared folders are gathered from three sources: a Samba configuration, a
 * directory of usershare files and an NFS exports file. The text parsers ParseSmbConf,
 * ParseUsershare and ParseExports are fed strings directly. ReadSmbConf follows include lines
 * through an SmbIncludeReader that the tests replace to count or invent files. LocalShareList
 * reads its ShareSources when it is built and again only on Enumerate, so PathIsShared always
 * answers from the last reading. The bound checks compare against kMaxSmbConfFiles,
 * kMaxSmbConfBytes and kMaxSmbConfShares rather than fixed counts.
 */
#include "foldertree/local_share_list.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace pulsegrid {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using fixtures::WriteFileBytes;

// Each section tests one rule: a path in [global] makes no share, while its usershare path is
// reported; printable makes a print queue; names ending in $ are special; available = no drops a
// share; a line starting with ";" is a comment; a backslash at line end continues the value.
constexpr const char* kSmbConf =
    "# Samba configuration\n"
    "[global]\n"
    "   workgroup = WORKGROUP\n"
    "   path = /should/not/count\n"
    "   usershare path = /var/lib/samba/usershares\n"
    "[Music]\n"
    "   comment = Our records\n"
    "   path = /srv/Music/\n"
    "   read only = no\n"
    "[laser]\n"
    "   path = /var/spool/laser\n"
    "   printable = yes\n"
    "[print$]\n"
    "   path = /var/lib/samba/printers\n"
    "[IPC$]\n"
    "   path = /srv/ipc\n"
    "[homes]\n"
    "   path = /home/%S\n"
    "[old]\n"
    "   path = /srv/old\n"
    "   available = no\n"
    "; [commented]\n"
    "[Long]\n"
    "   path = /srv/a\\\n"
    "long/path\n";

TEST(SmbConf, ReadsSharesWithTheirTypes) {
    std::string usershares;
    // The second argument receives the usershare path found in [global].
    const auto shares = ParseSmbConf(kSmbConf, &usershares);
    EXPECT_EQ(usershares, "/var/lib/samba/usershares");
    // Five of the eight sections remain: Music, laser, print$, IPC$ and Long; [homes] and [old]
    // are not among them.
    ASSERT_EQ(shares.size(), 5u);
    EXPECT_EQ(shares[0].name, "Music");
    // The trailing slash of "/srv/Music/" is dropped.
    EXPECT_EQ(shares[0].path, "/srv/Music");
    EXPECT_EQ(shares[0].type, kShareDisk);
    EXPECT_EQ(shares[1].name, "laser");
    EXPECT_EQ(shares[1].type, kSharePrintQueue);
    EXPECT_EQ(shares[2].name, "print$");
    EXPECT_TRUE(shares[2].type & kShareSpecial);
    EXPECT_EQ(shares[3].type, kShareIpc | kShareSpecial);
    // The continued line is joined with no separator, so "/srv/a" and "long/path" become
    // "/srv/along/path".
    EXPECT_EQ(shares[4].path, "/srv/along/path");
}

// Samba ends a comment at its line end even after a backslash, lets spaces follow a
// continuation backslash, and takes share parameters of [global] as later defaults.
TEST(SmbConf, CommentsNeverContinueAndGlobalDefaultsApply) {
    // PATH and GLOBAL show that keys and section names ignore case. The spaces after the backslash
    // in the Video path still continue it into "/srv/video". Available = No in [GLOBAL] becomes
    // the default for later sections: [Late] is dropped, and [Back] returns by setting yes.
    const auto shares = ParseSmbConf(
        "; old share: path = C:\\Music\\\n"
        "[Music]\n"
        "   PATH = /srv/music\n"
        "   # disabled for now \\\n"
        "[Video]\n"
        "   path = /srv/vi\\  \n"
        "deo\n"
        "[GLOBAL]\n"
        "   Available = No\n"
        "[Late]\n"
        "   path = /srv/late\n"
        "[Back]\n"
        "   path = /srv/back\n"
        "   available = yes\n");
    // Of the four sections, only Late is missing.
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[0].name, "Music");
    EXPECT_EQ(shares[0].path, "/srv/music");
    EXPECT_EQ(shares[1].name, "Video");
    EXPECT_EQ(shares[1].path, "/srv/video");
    EXPECT_EQ(shares[2].name, "Back");
}

TEST(Usershare, ReadsPathAndName) {
    LocalShare s;
    // The second argument is the usershare file's name; the sharename line gives the share its
    // name.
    ASSERT_TRUE(
        ParseUsershare("#VERSION 2\npath=/home/ann/Mixes\ncomment=\n"
                       "usershare_acl=S-1-1-0:R\nguest_ok=n\nsharename=Mixes\n",
                       "mixes", &s));
    EXPECT_EQ(s.name, "Mixes");
    EXPECT_EQ(s.path, "/home/ann/Mixes");
    EXPECT_EQ(s.type, kShareDisk);
    // A file with no path line yields no share.
    EXPECT_FALSE(ParseUsershare("#VERSION 2\ncomment=no path\n", "x", &s));
}

TEST(Exports, ReadsExportedFolders) {
    // Covers a quoted path containing a space, an octal \040 escape, and a backslash continuation
    // that moves the host to the next line. The comment and "badline" yield no entry.
    const auto shares = ParseExports(
        "# /etc/exports\n"
        "/srv/nfs  192.168.1.0/24(rw,sync)\n"
        "\"/srv/with space\" *(ro)\n"
        "/srv/esc\\040aped host(ro)\n"
        "/srv/cont \\\n    other(ro)\n"
        "badline\n");
    // Four shares come from the six lines.
    ASSERT_EQ(shares.size(), 4u);
    EXPECT_EQ(shares[0].path, "/srv/nfs");
    EXPECT_EQ(shares[1].path, "/srv/with space");
    EXPECT_EQ(shares[2].path, "/srv/esc aped");
    EXPECT_EQ(shares[3].path, "/srv/cont");
}

class LocalShareListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture writes all three sources into a temporary directory and points ShareSources
        // at them.
        fs::create_directory(dir.path() / "usershares");
        WriteFileBytes(dir / "smb.conf", kSmbConf);
        WriteFileBytes(dir / "usershares/mixes",
                       "#VERSION 2\npath=/home/ann/Mixes\nsharename=Mixes\n");
        WriteFileBytes(dir / "exports", "/srv/nfs *(rw)\n");
        sources.smbConf = dir / "smb.conf";
        sources.usershareDir = dir / "usershares";
        sources.exports = dir / "exports";
    }

    TempDir dir;
    ShareSources sources;
};

// Matching ignores case and a trailing slash, but only the exact path counts. Its parent "/srv"
// and its child "/srv/Music/sub" do not.
TEST_F(LocalShareListTest, AnswersForDiskAndPrinterSharesIgnoringCase) {
    LocalShareList list(sources);
    EXPECT_TRUE(list.PathIsShared("/srv/Music"));
    EXPECT_TRUE(list.PathIsShared("/SRV/music/"));
    EXPECT_TRUE(list.PathIsShared("/var/spool/laser"));          // a printer counts
    EXPECT_TRUE(list.PathIsShared("/home/ann/Mixes"));           // usershare
    EXPECT_TRUE(list.PathIsShared("/srv/nfs"));                  // NFS export
    // The print$, IPC$ and unavailable shares, and the path in [global], never count.
    EXPECT_FALSE(list.PathIsShared("/var/lib/samba/printers"));  // administrative
    EXPECT_FALSE(list.PathIsShared("/srv/ipc"));
    EXPECT_FALSE(list.PathIsShared("/srv/old"));
    EXPECT_FALSE(list.PathIsShared("/should/not/count"));
    EXPECT_FALSE(list.PathIsShared("/srv"));
    EXPECT_FALSE(list.PathIsShared("/srv/Music/sub"));
    EXPECT_FALSE(list.PathIsShared(""));
}

TEST_F(LocalShareListTest, EnumerateReadsTheConfigurationAgain) {
    LocalShareList list(sources);
    EXPECT_FALSE(list.PathIsShared("/srv/new"));
    WriteFileBytes(dir / "exports", "/srv/new *(rw)\n");
    EXPECT_FALSE(list.PathIsShared("/srv/new"));  // not until the next enumeration
    list.Enumerate();
    EXPECT_TRUE(list.PathIsShared("/srv/new"));
    // Enumerate replaces the old list instead of adding to it, so the export that was removed is
    // gone.
    EXPECT_FALSE(list.PathIsShared("/srv/nfs"));
}

// An included file is read where its include line stands; names with variables, files
// that include themselves and missing files are passed over.
TEST_F(LocalShareListTest, FollowsIncludeLines) {
    // The included name holding %m is passed over.
    const std::string inc = dir / "shares.conf";
    WriteFileBytes(dir / "smb.conf", "[global]\n include = " + inc +
                                         "\n include = /etc/samba/smb.conf.%m\n"
                                         "[after]\n path = /srv/after\n");
    // shares.conf includes itself, then a missing file. The "available = no" that follows still
    // applies to [Inc].
    WriteFileBytes(dir / "shares.conf", "include = " + inc + "\n[Inc]\n path = /srv/inc\n" +
                                            "include = " + (dir / "none.conf") +
                                            "\n available = no\n");
    WriteFileBytes(dir / "exports", "");
    LocalShareList list(sources);
    // [Inc] is switched off because the parameter after the inner include applies to the section
    // open at that point.
    EXPECT_FALSE(list.PathIsShared("/srv/inc"));  // switched off after the inner include
    EXPECT_TRUE(list.PathIsShared("/srv/after"));

    WriteFileBytes(dir / "shares.conf", "[Inc]\n path = /srv/inc\n");
    list.Enumerate();
    EXPECT_TRUE(list.PathIsShared("/srv/inc"));
    // With no reader, include lines are not followed, and [global] alone yields no shares.
    EXPECT_TRUE(ParseSmbConf("[global]\ninclude = " + inc + "\n").empty());  // no reader
}

// A configuration that includes itself under many names, and names a FIFO and a device:
// each file is taken in once, and nothing blocks or runs without end.
TEST_F(LocalShareListTest, SelfIncludesUnderManyNamesAreReadOnce) {
    // The eight include names reach smb.conf through a doubled slash, "./", "../" and a symlink.
    // They also name other.conf, a FIFO and a character device.
    const std::string conf = dir / "smb.conf";
    const std::string base = dir.path().filename().string();
    fs::create_symlink(conf, dir.path() / "alias.conf");
    ASSERT_EQ(mkfifo((dir / "fifo.conf").c_str(), 0644), 0);
    std::string includes;
    for (const std::string& name :
         {conf, dir / "/smb.conf", dir / "./smb.conf", dir / ("../" + base + "/smb.conf"),
          dir / "alias.conf", dir / "other.conf", dir / "fifo.conf", std::string("/dev/zero")})
        includes += "include = " + name + "\n";
    WriteFileBytes(conf, "[global]\n" + includes + "[Music]\n path = /srv/music\n");
    WriteFileBytes(dir / "other.conf", includes + "[Other]\n path = /srv/other\n");

    int reads = 0;
    const SmbIncludeReader counting = [&](const std::string& file) {
        ++reads;
        return ReadConfigFile(file);
    };
    // A null second argument skips the usershare path.
    const std::vector<LocalShare> shares = ReadSmbConf(conf, nullptr, counting);
    std::vector<std::string> names;
    for (const LocalShare& s : shares)
        names.push_back(s.name);
    // Other comes first because other.conf is read at its include line in [global], before [Music]
    // appears.
    EXPECT_EQ(names, (std::vector<std::string>{"Other", "Music"}));
    // The reader is called for every include line it reaches, so repeats are recognised from what
    // it returns rather than from the name.
    EXPECT_EQ(reads, 17);  // the file, its eight includes, the eight of other.conf

    LocalShareList list(sources);
    // Besides Other and Music, the list holds the Mixes usershare and the /srv/nfs export.
    EXPECT_EQ(list.Shares().size(), 4u);  // with the usershare and the NFS export
    EXPECT_TRUE(list.PathIsShared("/srv/other"));
}

// However the includes fan out, one reading takes a bounded number of files, bytes
// and shares.
TEST(SmbConf, IncludesAreBounded) {
    // Every file names ten new ones and holds a share of its own.
    int reads = 0;
    const SmbIncludeReader endless = [&](const std::string& file) {
        // Each invented file gets a distinct final field from ++reads, so none is seen as a
        // repeat. Each file holds one share and names ten more.
        ConfigFile f{true, "[s" + std::to_string(reads) + "]\npath = " + file + "\n", 1,
                     static_cast<uint64_t>(++reads)};
        for (int i = 0; i < 10; ++i)
            f.text += "include = " + file + std::to_string(i) + "\n";
        return f;
    };
    // One share per file read, so the share count shows the file bound stopping the fan-out.
    EXPECT_EQ(ReadSmbConf("/v", nullptr, endless).size(), static_cast<size_t>(kMaxSmbConfFiles));
    EXPECT_EQ(reads, kMaxSmbConfFiles);

    // Large files: reading stops at the byte bound.
    reads = 0;
    const SmbIncludeReader large = [&](const std::string&) {
        // Each file carries 6 MiB of "#" padding after its single include and share.
        return ConfigFile{true, "include = /next\n[s]\npath = /p\n" + std::string(6u << 20, '#'), 1,
                          static_cast<uint64_t>(++reads)};
    };
    // Integer division: each file adds one share, so the count equals the number of whole 6 MiB
    // files that fit under the byte bound.
    EXPECT_EQ(ReadSmbConf("/v", nullptr, large).size(), kMaxSmbConfBytes / (6u << 20));

    // One file with more sections than the share bound.
    std::string many;
    // Using <= writes one section more than the bound; the extra section is dropped.
    for (size_t i = 0; i <= kMaxSmbConfShares; ++i)
        many += "[s" + std::to_string(i) + "]\npath=/p\n";
    EXPECT_EQ(ParseSmbConf(many).size(), kMaxSmbConfShares);
}

TEST_F(LocalShareListTest, MissingFilesLeaveTheListEmpty) {
    // Missing files are not errors; the list is simply empty.
    ShareSources none{dir / "no-smb.conf", dir / "no-usershares", dir / "no-exports"};
    LocalShareList list(none);
    EXPECT_TRUE(list.Shares().empty());
    EXPECT_FALSE(list.PathIsShared("/srv/Music"));
}

}  // namespace
}  // namespace pulsegrid
