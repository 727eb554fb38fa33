// One row of the track list: the four column texts of a listed MP3 file and its
// two flags.
#pragma once

#include <cstdint>
#include <string>

namespace pulsegrid {

// Column indexes of the track list; the index is the column's identity everywhere.
enum TrackColumn : int {
    kTitleColumn = 0,
    kArtistColumn = 1,
    kBpmColumn = 2,
    kPathColumn = 3,
    kTrackColumnCount = 4,
};

// Identity of a row that survives sorting; never reused within one process, so an
// identity held across a new folder search matches no row of the new list.
using TrackRowId = std::uint64_t;
inline constexpr TrackRowId kNoTrackRow = 0;

struct TrackRow {
    std::string title;    // column 0
    std::string artist;   // column 1
    std::string bpmText;  // column 2: list form of a tempo, "", "Scanning", ...
    std::string path;     // column 3: full path, the file system's bytes
    bool selected = false;
    bool focused = false;
    TrackRowId id = kNoTrackRow;
};

}  // namespace pulsegrid
