// The rows a long operation works on, taken once when it starts: the identities of
// the selected rows in list order. Each step then finds its row by identity, so a
// sort, a find or a selection change made meanwhile never sends a result into
// another file's row.
#pragma once

#include <vector>

#include "catalogue/track_list.h"

namespace pulsegrid {

inline std::vector<TrackRowId> SelectedRowIds(const TrackList& list) {
    std::vector<TrackRowId> ids;
    ids.reserve(static_cast<size_t>(list.selectedCount()));
    for (int row = list.nextSelected(-1); row >= 0; row = list.nextSelected(row))
        ids.push_back(list.rowId(row));
    return ids;
}

}  // namespace pulsegrid
