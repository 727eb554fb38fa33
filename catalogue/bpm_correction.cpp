/*
 * Rescales or replaces the BPM text of track list rows, finding each row again by its identity so
 * that rows moved between steps are still the ones changed.
 */
#include "catalogue/bpm_correction.h"

#include "catalogue/row_snapshot.h"
#include "scan/bpm_text.h"

namespace pulsegrid {

int ScaleSelectedRows(TrackList& list, float factor, const std::function<bool()>& useFractions,
                      const std::function<bool()>& pump) {
    int changed = 0;
    for (const TrackRowId id : SelectedRowIds(list)) {
        if (pump && !pump())
            break;
        // Looked up only after `pump`, because `pump` may have sorted or searched and so changed
        // the row's index; a row that is gone is not counted.
        const int row = list.indexOfId(id);
        if (row < 0)
            continue;
        list.setText(row, kBpmColumn,
                     ScaleBpmText(list.text(row, kBpmColumn), factor, useFractions()));
        ++changed;
    }
    return changed;
}

TrackRowId ManualEntryRow(const TrackList& list) {
    return list.rowId(list.nextSelected(-1));
}

bool ApplyManualEntry(TrackList& list, TrackRowId id, const std::string& entry, bool useFractions) {
    const int row = list.indexOfId(id);
    if (row < 0)
        return false;
    const std::optional<std::string> text = ParseManualBpm(entry, useFractions);
    if (!text)
        return false;
    list.setText(row, kBpmColumn, *text);
    return true;
}

}  // namespace pulsegrid
