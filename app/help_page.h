// The program's help page: one HTML file installed with it (it needs no network),
// found beside the running program and opened in the desktop's browser.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace pulsegrid {

// Where the page may be, best first, for a program in `programDir`: under the
// prefix the program runs from (an install, or the build tree, which mirrors it),
// then under the prefix it was built for.
QStringList HelpPageCandidates(const QString& programDir);

// The page's address for a program in `programDir`, at `section` (an anchor such as
// "about") when given; an empty address when the page is in none of its places.
QUrl HelpPageUrl(const QString& programDir, const QString& section = {});

// Opens the page, at `section` when given, under a wait cursor. Returns false, and
// shows nothing, when the page is missing or no browser takes it.
bool OpenHelpPage(const QString& section = {});

}  // namespace pulsegrid
