// The name test every part of the program applies before treating a file as MP3.
#pragma once

#include <string_view>

namespace pulsegrid {

// True when the last three characters of the name, lower-cased, are "mp3" (no point is
// needed before them: "song.MP3" and "xmp3" pass, "song.mp3.bak" does not).
bool HasMp3Name(std::string_view name);

}  // namespace pulsegrid
