// What the frames of an ID3v2.2 tag become in 2.3: the tag writer rewrites a 2.2 tag
// as 2.3, and checks the result frame by frame against the 2.2 original with these.
//
// Most 2.2 frames have a 2.3 twin whose data is laid out byte for byte the same, and
// only the three-letter id changes ("TT2" becomes "TIT2"). The picture frame changes
// its layout (a three-letter image format becomes a MIME type) and is compared by what
// it says. A frame with no 2.3 twin, or one laid out differently whose meaning is not
// compared here (a linked-information frame names a three-letter id), has no 2.3 id:
// a rewrite cannot be shown to keep it.
#pragma once

#include <string_view>

namespace pulsegrid {

// The 2.3 id of the 2.2 frame `id22` when its data reads the same in both versions
// ("TT2" gives "TIT2", "TOA", the original artist, "TOPE"); empty otherwise.
std::string_view Id3v23Twin(std::string_view id22);

// The 2.2 id of the attached picture, whose 2.3 form is "APIC".
inline constexpr std::string_view kPicture22 = "PIC";

// True when the 2.3 APIC data `apic` says what the 2.2 PIC data `pic` says: the same
// text encoding, a MIME type naming the picture's image format ("JPG" as image/jpeg,
// "PNG" as image/png, any other as image/ and the format, in any case; the link
// format "-->" only as "-->"), and picture type, description and picture bytes
// unchanged.
bool SamePicture(std::string_view pic, std::string_view apic);

}  // namespace pulsegrid
