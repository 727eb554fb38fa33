// The rows pulsegrid-scan works on, in the track list of the desktop program: files
// named on the command line and, with -r, the MP3 files of named folders in the
// folder search's order, each with its tag texts; sorted and exported as there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "catalogue/track_list.h"

namespace pulsegrid::cli {

// Fills `list` (cleared first) with one row per file to scan. With `recursive`, an
// argument that is a folder becomes the MP3 files of its whole tree, depth-first in
// the order the file system delivers them; every other argument is one row as given
// (a folder without `recursive` stays a row, which the scan then reports). Rows carry
// the title, artist and stored tempo of the file's tags. `onFolder` is told each
// folder entered, `onSkipped` each folder whose files could not all be listed, with
// the reason. Returns the number of such folders.
int BuildScanList(const std::vector<std::string>& args, bool recursive, TrackList& list,
                  const std::function<void(const std::string& folder)>& onFolder = {},
                  const std::function<void(const std::string& folder, const std::string& reason)>&
                      onSkipped = {});

// The column of a --sort value: "title", "artist", "bpm", "path" or 0 to 3; -1 for
// anything else.
int ParseSortColumn(const std::string& text);

}  // namespace pulsegrid::cli
