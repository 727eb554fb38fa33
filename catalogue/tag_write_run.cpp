/*
 * Writes tempo tags for a snapshot of the selected row identities, one row per step. Between steps
 * it asks the host whether to abort, lets it dispatch events and updates status and progress. Each
 * step finds its row again by identity after pumpEvents, because the events handled there may sort
 * or replace the list. Rows without a positive tempo and rows whose file is read-only are counted
 * and the file is left alone. The results add up in a TagWriteSummary, whose text() formats the
 * final line.
 */
#include "catalogue/tag_write_run.h"

#include "catalogue/row_snapshot.h"
#include "fileio/regular_file.h"
#include "scan/bpm_text.h"
#include "tags/tbpm_writer.h"

namespace pulsegrid {

std::string TagWriteSummary::text() const {
    std::string line = "Tags: " + std::to_string(written) + " written, " + std::to_string(skipped) +
                       " skipped (no tempo), " + std::to_string(readOnly) + " read-only, " +
                       std::to_string(failed) + " failed";
    if (aborted)
        line += " (stopped)";
    return line;
}

TagWriteSummary WriteSelectedTags(TrackList& list, TagWriteHost& host) {
    TagWriteSummary summary;
    const std::vector<TrackRowId> ids = SelectedRowIds(list);
    const int total = static_cast<int>(ids.size());
    host.showProgress(0, total);
    int done = 0;
    for (const TrackRowId id : ids) {
        // Progress advances before the abort check, so with 3 rows the host sees (0,3), then (1,3)
        // for the first row, even if the run aborts there.
        host.showProgress(++done, total);
        if (host.abortRequested()) {
            summary.aborted = true;
            break;
        }
        // Events are dispatched after the abort check, so an Escape confirmed here is seen at the
        // next row's check.
        host.pumpEvents();
        // The lookup comes after pumpEvents, since a sort handled during those events may have
        // moved the row.
        const int row = list.indexOfId(id);
        if (row < 0) {
            // Only a new folder search removes rows, and it removes them all.
            summary.aborted = true;
            break;
        }
        const std::string path = list.text(row, kPathColumn);
        const std::string bpmText = list.text(row, kBpmColumn);
        // The check uses what the row shows now, so "Scanning" or "000.00" counts as skipped.
        if (!IsPositiveBpmText(bpmText)) {
            ++summary.skipped;
            continue;
        }
        if (IsReadOnlyFile(path)) {
            list.setText(row, kBpmColumn, kReadOnlyBpmText);
            ++summary.readOnly;
            continue;
        }
        host.showStatus(kWritingFileStatusPrefix + path);
        // dotsInTag is read for each row, so changing it mid-run affects only the files written
        // after the change.
        const TagWriteResult result = WriteTempoTag(path, bpmText, host.dotsInTag());
        switch (result.outcome) {
            case TagWriteOutcome::kWritten:
                ++summary.written;
                break;
            case TagWriteOutcome::kNotATempo:
                ++summary.skipped;
                break;
            case TagWriteOutcome::kReadOnly:
                // Became read-only between the check and the write.
                if (const int now = list.indexOfId(id); now >= 0)
                    list.setText(now, kBpmColumn, kReadOnlyBpmText);
                ++summary.readOnly;
                break;
            case TagWriteOutcome::kTagError:
                ++summary.failed;
                host.reportWriteError(path, result.message);
                break;
        }
    }
    // The bar is reset to zero at the end, after an abort as well.
    host.showProgress(0, total);
    return summary;
}

}  // namespace pulsegrid
