// The list export: a comma-separated text file with a header line and one line per
// row in display order, every field in double quotes (a quote inside a text is
// doubled), lines ended by CR LF.
#pragma once

#include <string>

#include "catalogue/track_list.h"
#include "fileio/outcome.h"

namespace pulsegrid {

enum class ExportOutcome {
    kWritten = 0,  // the file holds the whole list
    kCannotOpen,   // the file could not be created, or is read-only; nothing changed
    kCannotWrite,  // writing or replacing failed; an existing file is as it was
};

// The text the user sees before the path: "Unable to open", "Unable to write".
const char* OutcomeText(ExportOutcome outcome);

// The outcome and, on failure, the user's message "<outcome text>: <path>".
using ExportResult = Result<ExportOutcome>;

// The file's text for the list: "\"Title\",\"Artist\",\"BPM\",\"Filename\"\r\n" and
// one line per row.
std::string ExportText(const TrackList& list);

// Writes the list to `path`, replacing an existing file. The text goes to a new
// file in the same folder that is renamed over `path` only once it is complete, so a
// failure leaves no half-written file and an existing file as it was. A read-only
// file (no write permission bit, or not writable by the caller) is not replaced.
ExportResult ExportList(const TrackList& list, const std::string& path);

}  // namespace pulsegrid
