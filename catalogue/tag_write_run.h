// "Write Tags": stores the tempo of every selected row in its file's TBPM frame, one
// file per step, with the window kept usable between steps.
//
// The rows are the ones selected when the run starts, in list order, followed by
// identity. A row whose text is no positive tempo ("", "000.00", "Scanning",
// "ERR:Read Only") is skipped: its file is not touched and a tempo already stored
// there stays. A read-only file is not touched and its row shows "ERR:Read Only". A
// failed write leaves the file as it was, is shown to the user, and the run goes on.
// When the rows are gone (a new folder search replaced the list) the run ends as if
// aborted and writes nothing into the new list.
#pragma once

#include <string>

#include "catalogue/track_list.h"

namespace pulsegrid {

// The BPM text of a row whose file is read-only.
inline constexpr const char* kReadOnlyBpmText = "ERR:Read Only";
inline constexpr const char* kWritingTagsStatus = " Writing tags...";
inline constexpr const char* kWritingFileStatusPrefix = "Writing: ";
// The confirmation box the host shows on Escape (title "pulsegrid", OK and Cancel).
inline constexpr const char* kAbortWriteQuestion =
    "ABORT SCAN?\nPress OK to abort the file writing, Cancel to continue searching";

// What the run needs from the window. Called on the run's thread.
class TagWriteHost {
public:
    virtual ~TagWriteHost() = default;
    // True when the user asked to stop (Escape confirmed, or the window closing).
    virtual bool abortRequested() = 0;
    // Dispatches all pending events.
    virtual void pumpEvents() = 0;
    virtual void showStatus(const std::string& text) = 0;
    // Progress over `total` rows; called with done = 0 at the start and at the end.
    virtual void showProgress(int done, int total) = 0;
    // "Put Dots in Tag", read as each row is written.
    virtual bool dotsInTag() = 0;
    // A write failed (not for read-only files); the file is unchanged.
    virtual void reportWriteError(const std::string& path, const std::string& reason) = 0;
};

struct TagWriteSummary {
    int written = 0;
    int skipped = 0;   // no positive tempo in the row
    int readOnly = 0;  // shown as "ERR:Read Only"
    int failed = 0;    // reported through reportWriteError
    bool aborted = false;

    // One line for the user: "Tags: 3 written, 1 skipped (no tempo), 1 read-only,
    // 0 failed", with " (stopped)" after an abort.
    std::string text() const;
};

// Runs the whole write; the caller shows " Writing tags..." before and the counts
// line after.
TagWriteSummary WriteSelectedTags(TrackList& list, TagWriteHost& host);

}  // namespace pulsegrid
