// Quick find: selects the first row whose title, artist or path contains a typed
// text (any case), and steps on to the next one. The state lives as long as the
// main window and holds indexes and texts, not rows.
#pragma once

#include <QString>

#include <string>

#include "catalogue/track_list.h"

namespace pulsegrid {

class QuickFind {
public:
    // Enter in the quick-find box. An empty text changes nothing. Otherwise clears
    // every row's flags, starts from row 0 and selects, focuses and scrolls to the
    // first match, refreshing the counts line. Returns the row found or -1.
    int find(TrackList& list, const std::string& typed);
    // F3: the next match after the last found row, with the last successful text.
    // Nothing changes while no find has matched yet; without a further match every
    // row is left unselected. Returns the row found or -1.
    int findNext(TrackList& list);

    // Lower case; empty until a find matched.
    const QString& lastFindText() const { return lastFindText_; }
    int lastFoundRow() const { return lastFoundRow_; }

private:
    int searchFrom(TrackList& list, int first, const QString& needle);

    QString lastFindText_;
    int lastFoundRow_ = 0;
};

}  // namespace pulsegrid
