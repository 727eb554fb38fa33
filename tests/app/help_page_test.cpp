/*
 * Tests where the help page is looked for and what the copy laid out by the build contains. Given
 * a program folder such as <prefix>/bin, HelpPageCandidates lists
 * <prefix>/share/pulsegrid/help/index.html first. HelpPageUrl turns the page found into a local
 * URL and adds a section as the fragment when one is passed. The second test reads the build
 * tree's page as text. It checks that each section has an anchor and an in-page link, and that the
 * setting, command and key names appear. It also checks that nothing refers to a remote address or
 * a script.
 */
#include "app/help_page.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace pulsegrid {
namespace {

TEST(HelpPage, FoundUnderTheProgramsPrefixWithItsSection) {
    fixtures::TempDir prefix;
    const QString root = QString::fromStdString(prefix.path().string());
    const QString programDir = root + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(programDir));
    // Before the page exists, the URL is either empty or points somewhere outside the temporary
    // prefix, since another installed copy may be found.
    EXPECT_TRUE(HelpPageUrl(programDir).isEmpty() ||
                !HelpPageUrl(programDir).toLocalFile().startsWith(root));

    const QString page = root + QStringLiteral("/share/pulsegrid/help/index.html");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(page).path()));
    fixtures::WriteFileBytes(page.toStdString(), "<html></html>");
    EXPECT_EQ(HelpPageCandidates(programDir).value(0), page);
    const QUrl url = HelpPageUrl(programDir, QStringLiteral("about"));
    EXPECT_EQ(url.toLocalFile(), page);
    EXPECT_EQ(url.fragment(), QStringLiteral("about"));
    // Without a section the URL carries no fragment at all.
    EXPECT_FALSE(HelpPageUrl(programDir).hasFragment());
}

// The page the build lays out beside the program: every section the program and
// the other pages link to is there, and nothing is fetched from elsewhere.
TEST(HelpPage, BuildTreeCopyHasEverySectionAndNoRemoteResource) {
    // PULSEGRID_BINARY_DIR is defined by the build; the page is looked for from its app folder.
    const QUrl url = HelpPageUrl(QStringLiteral(PULSEGRID_BINARY_DIR "/app"));
    ASSERT_FALSE(url.isEmpty());
    EXPECT_TRUE(url.toLocalFile().startsWith(QStringLiteral(PULSEGRID_BINARY_DIR "/")));
    const QString html =
        QString::fromStdString(fixtures::ReadFileBytes(url.toLocalFile().toStdString()));
    for (const char* id : {"start", "controls", "corrections", "find", "keys", "settings",
                           "command-line", "about"}) {
        // Every section needs both an id="…" anchor and an href="#…" link to it.
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"%1\"").arg(QLatin1String(id)))) << id;
        EXPECT_TRUE(html.contains(QStringLiteral("href=\"#%1\"").arg(QLatin1String(id)))) << id;
    }
    for (const char* needed :
         {"ShowDesktop", "ShowMyDocuments", "ShowNetwork", "ShowDecimals", "pulsegrid.ini",
          "XDG_CONFIG_HOME", "pulsegrid-scan", "--write-tags", "--export", "-r ", "F1", "F3", "F5",
          "Backspace", "Ctrl</kbd>+<kbd>Q", "Shift</kbd>+<kbd>F10"})
        EXPECT_TRUE(html.contains(QLatin1String(needed))) << needed;
    // Any one of these substrings fails the test, so the page needs no network to show.
    for (const char* remote : {"http:", "https:", "//cdn", "<script", "@import"})
        EXPECT_FALSE(html.contains(QLatin1String(remote))) << remote;
}

}  // namespace
}  // namespace pulsegrid
