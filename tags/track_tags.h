// Title, artist and stored tempo of one MP3 file, read from its ID3 tags for a new
// row of the track list.
#pragma once

#include <string>

#include "scan/mp3_name.h"

namespace pulsegrid {

// Column texts of a new row, UTF-8. `bpmText` is the list form of the stored tempo
// ("129.17") or empty when the file holds none.
struct TrackTags {
    std::string title;
    std::string artist;
    std::string bpmText;
};

// False when the path is not an MP3 name (its last three characters, lower-cased,
// are not "mp3"); `tags` is then left untouched. True otherwise, also for a file
// without any tag or one that cannot be opened or parsed: such a file gets the
// fallback title (the file name cut before its first '.') and empty artist and tempo.
// Each field comes from the ID3v2 tag (2.2 to 2.4) when it holds it, else from ID3v1.
bool ReadTrackTags(const std::string& path, TrackTags& tags);

// The title used when the tags hold none: the text after the last '/' of the path,
// cut before its first '.' ("A.B.mp3" -> "A", ".mp3" -> "").
std::string FallbackTitle(const std::string& path);

}  // namespace pulsegrid
