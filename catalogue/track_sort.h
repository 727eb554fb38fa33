// Sorting the track list by a column: a locale-aware, case-sensitive text
// comparison (Alpha, beta, Gamma), always ascending.
#pragma once

#include <QLocale>

#include "catalogue/track_list.h"

namespace pulsegrid {

// The locale whose collation orders the list: the user's, or English when the user's
// is C/POSIX (which has no linguistic collation and would put every capital before
// every small letter).
QLocale CollationLocale();

// Sorts all rows by the text of `column` (0 to 3), ascending; rows whose texts
// compare equal keep their order. Any other column leaves the list as it is.
void SortByColumn(TrackList& list, int column, const QLocale& locale = CollationLocale());

}  // namespace pulsegrid
