// The tempo corrections of the list's context menu: Make Half and Make Double over
// the selected rows, and a hand-typed tempo for one row. They change only the BPM
// column; the tags change when the user writes them.
#pragma once

#include <functional>
#include <string>

#include "catalogue/track_list.h"

namespace pulsegrid {

// Rescales the BPM text of every row selected when the call starts, in list order,
// by `factor` (kMakeHalfFactor or kMakeDoubleFactor). `pump` runs before each row
// (the window stays usable) and may sort, select or search: rows are followed by
// identity, a row that has gone is passed over, and rows selected meanwhile are not
// touched; when it returns false the run stops there (the window is closing).
// `useFractions` is read for each row. Returns the number of rows changed.
int ScaleSelectedRows(TrackList& list, float factor, const std::function<bool()>& useFractions,
                      const std::function<bool()>& pump = {});

// The row "Enter Manually" works on: the topmost selected row, kNoTrackRow when none.
TrackRowId ManualEntryRow(const TrackList& list);

// Applies a hand-typed tempo to the row: 2 to 5 digits and nothing else
// ("129" -> 129.00, "12917" -> 129.17). Anything else, such as the row's own
// "129.17" accepted unchanged or an edited "29.17", leaves the row as it is.
// Returns true when the row changed text.
bool ApplyManualEntry(TrackList& list, TrackRowId row, const std::string& entry, bool useFractions);

}  // namespace pulsegrid
