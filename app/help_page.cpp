/*
 * Finds the installed help page and opens it. HelpPageCandidates lists the paths to try, best
 * first. HelpPageUrl takes the first one that is a regular file and adds the section as the URL
 * fragment. OpenHelpPage passes that URL to the desktop under a wait cursor.
 */
#include "app/help_page.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace pulsegrid {

namespace {

// The page's place below a prefix; the build tree keeps the same layout, so the
// program finds it there before it is installed.
constexpr char kPageBelowPrefix[] = PULSEGRID_DATADIR_NAME "/pulsegrid/help/index.html";

}  // namespace

QStringList HelpPageCandidates(const QString& programDir) {
    QStringList candidates;
    const QString relative = QLatin1String(kPageBelowPrefix);
    // The program's folder's parent is taken as the prefix, and cleanPath resolves the "..", so a
    // program in <prefix>/bin finds the page under <prefix>.
    candidates << QDir::cleanPath(programDir + QStringLiteral("/../") + relative);
    const QString installed =
        QDir::cleanPath(QStringLiteral(PULSEGRID_INSTALL_PREFIX "/") + relative);
    // When the program runs from the prefix it was built for, both paths are the same and the list
    // holds only one.
    if (!candidates.contains(installed))
        candidates << installed;
    return candidates;
}

QUrl HelpPageUrl(const QString& programDir, const QString& section) {
    for (const QString& path : HelpPageCandidates(programDir)) {
        // Only a regular file counts; a folder of that name is skipped, and the next candidate is
        // tried.
        if (QFileInfo(path).isFile()) {
            QUrl url = QUrl::fromLocalFile(path);
            // With no section the URL has no fragment at all, not an empty "#".
            if (!section.isEmpty())
                url.setFragment(section);
            return url;
        }
    }
    return {};
}

bool OpenHelpPage(const QString& section) {
    const QUrl url = HelpPageUrl(QCoreApplication::applicationDirPath(), section);
    if (url.isEmpty())
        return false;
    // The cursor is restored whether or not a browser accepted the URL, because openUrl returns
    // before restoreOverrideCursor runs in either case.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = QDesktopServices::openUrl(url);
    QApplication::restoreOverrideCursor();
    return opened;
}

}  // namespace pulsegrid
