/*
 * Tests the settings file, an INI file whose [MAIN] section holds ShowDesktop, ShowMyDocuments,
 * ShowNetwork and ShowDecimals as decimal integers. ReadSettings turns a missing file into zeros.
 * WriteShowDecimals creates the folders and file when needed, rewrites only its own key and keeps
 * other sections. It reports a read-only file or an unusable folder through its result's outcome
 * and message. SettingsPath picks a file beside the program only when one exists there, then an
 * absolute XDG config folder, then .config in the home folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/settings_file.h"
#include "support/fixtures.h"

using namespace pulsegrid;
using fixtures::TempDir;

TEST(SettingsFile, MissingFileReadsZeroAndFirstWriteCreatesSectionMain) {
    TempDir dir;
    // The config/pulsegrid folders do not exist yet, so the first write must create them.
    const std::string path = dir / "config/pulsegrid/pulsegrid.ini";
    const Settings none = ReadSettings(path);
    // Every value of a missing file reads as 0, and reading does not create the file.
    EXPECT_EQ(none.showDesktop + none.showMyDocuments + none.showNetwork + none.showDecimals, 0);
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(WriteShowDecimals(path, true).ok());
    // The first write produces a file with just the [MAIN] header and the one key.
    EXPECT_EQ(fixtures::ReadFileBytes(path), "[MAIN]\nShowDecimals=1\n");
    EXPECT_EQ(ReadSettings(path).showDecimals, 1);
    ASSERT_TRUE(WriteShowDecimals(path, false).ok());
    EXPECT_EQ(fixtures::ReadFileBytes(path), "[MAIN]\nShowDecimals=0\n");
}

TEST(SettingsFile, ValuesAreDecimalIntegersAndOtherKeysSurviveAWrite) {
    TempDir dir;
    const std::string path = dir / "pulsegrid.ini";
    // ShowMyDocuments=12abc reads its leading digits as 12, and ShowNetwork=yes has no leading
    // digits, so it reads as 0.
    fixtures::WriteFileBytes(path,
                             "[MAIN]\nShowDesktop=1\nShowMyDocuments=12abc\nShowNetwork=yes\n"
                             "ShowDecimals=5\n[OTHER]\nKeep=this\n");
    Settings s = ReadSettings(path);
    EXPECT_EQ(s.showDesktop, 1);
    EXPECT_EQ(s.showMyDocuments, 12);
    EXPECT_EQ(s.showNetwork, 0);
    EXPECT_EQ(s.showDecimals, 5);  // not 0: fractions on

    ASSERT_TRUE(WriteShowDecimals(path, false).ok());  // the next click stores 0
    s = ReadSettings(path);
    EXPECT_EQ(s.showDecimals, 0);
    EXPECT_EQ(s.showDesktop, 1);
    const std::string bytes = fixtures::ReadFileBytes(path);
    EXPECT_NE(bytes.find("ShowDecimals=0\n"), std::string::npos);
    // The [OTHER] section comes through the rewrite unchanged.
    EXPECT_NE(bytes.find("[OTHER]\nKeep=this\n"), std::string::npos);
}

TEST(SettingsFile, AReadOnlyOrUnwritablePlaceIsReported) {
    TempDir dir;
    const std::string path = dir / "pulsegrid.ini";
    fixtures::WriteFileBytes(path, "[MAIN]\nShowDecimals=1\n");
    // Leaves the owner only read permission on the file.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    // Root too: the option then lasts for the run only.
    const SettingsWriteResult r = WriteShowDecimals(path, false);
    EXPECT_EQ(r.outcome, SettingsWriteOutcome::kReadOnly);
    EXPECT_EQ(r.message, "the settings file is read-only: " + path);
    // A refused write leaves the file's bytes as they were.
    EXPECT_EQ(fixtures::ReadFileBytes(path), "[MAIN]\nShowDecimals=1\n");

    // A file where the settings folder should be: reported, not taken for success.
    const std::string blocked = dir / "pulsegrid.ini/pulsegrid/pulsegrid.ini";
    // An existing regular file stands where a folder of the path must be created, so the write
    // fails as a write error.
    EXPECT_EQ(WriteShowDecimals(blocked, true).outcome, SettingsWriteOutcome::kWriteError);
}

TEST(SettingsFile, BesideTheProgramOnlyWhenThatFileExists) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "bin");
    // The fields are the program's folder, the XDG config home and the home folder, in that order.
    SettingsLocation where{dir / "bin", dir / "xdg", dir / "home"};
    EXPECT_EQ(SettingsPath(where), dir / "xdg/pulsegrid/pulsegrid.ini");
    where.xdgConfigHome = "relative/dir";  // not absolute: ignored
    EXPECT_EQ(SettingsPath(where), dir / "home/.config/pulsegrid/pulsegrid.ini");
    where.xdgConfigHome.clear();
    EXPECT_EQ(SettingsPath(where), dir / "home/.config/pulsegrid/pulsegrid.ini");
    fixtures::WriteFileBytes(dir / "bin/pulsegrid.ini", "[MAIN]\n");
    // Once bin/pulsegrid.ini exists it wins over both config folders.
    EXPECT_EQ(SettingsPath(where), dir / "bin/pulsegrid.ini");

    // FromEnvironment fills in at least the program's folder.
    EXPECT_FALSE(SettingsLocation::FromEnvironment().executableDir.empty());
}
