// Storing a tempo in one MP3 file's TBPM frame: the per-row step of "Write Tags".
#pragma once

#include <string>
#include <string_view>

#include "fileio/outcome.h"

namespace pulsegrid {

enum class TagWriteOutcome {
    kWritten = 0,  // the file holds exactly one TBPM frame with `tagText`
    kReadOnly,     // the file is read-only and was not touched
    kNotATempo,    // the list text is no positive tempo ("", "000.00", "Scanning",
                   // "ERR:..."): nothing written, a stored tempo is kept
    kTagError,     // the tag could not be written; the file is as it was; the message
                   // says why
};

const char* OutcomeText(TagWriteOutcome outcome);

using TagWriteStatus = Result<TagWriteOutcome>;

// The outcome and its message, as every result of the tag layer has them, and the
// text meant for the frame.
struct TagWriteResult : TagWriteStatus {
    std::string tagText;  // empty for kNotATempo
};

// Writes the list text `bpmText` into the file's TBPM frame, in its tag form (points
// removed unless dotsInTag, padded to five characters): every TBPM frame is removed
// and one added, ISO-8859-1 encoded. The ID3v2 tag keeps its version (2.2, which
// cannot be written, becomes 2.3; a file without a tag gets 2.3); an ID3v1 or APE tag
// is left as it is. The file is rewritten atomically: on any failure it is left byte
// for byte as it was.
//
// Nothing of the tag may be lost. A tag with anything but zero padding behind its
// last readable frame is refused with "the tag is damaged after frame N (ID); not
// rewritten", N counting the good frames from 1 and ID naming the last of them. Every
// other frame must come out of the rewrite with its id, flags and data unchanged
// (only a text's terminating zeros and the 2.4 storage forms, unsynchronisation and
// data length indicator, may go, and a TCON text may be rewritten into another form
// naming the same genres, "(17)Rock" into "Rock"); a frame the tag library would
// alter (a compressed, encrypted or grouped frame, one with status flags, a text it
// re-encodes, a genre it drops) is refused with "the tag library would not keep
// frame N (ID) as it was; not rewritten". Frames their writer marked for discarding on
// a change, and empty ones, may go. A 2.2 tag becomes 2.3: each of its frames must
// come out as its 2.3 twin with the same data (see tags/id3v22_frames.h; a picture's
// image format becomes the MIME type naming it), and one without a twin, or moved to
// another frame by the tag library, is refused in the same words. A 2.2 tag marked
// compressed cannot be read at all and is refused with "the ID3v2.2 tag is marked
// compressed, a form no program can read; not rewritten".
TagWriteResult WriteTempoTag(const std::string& path, std::string_view bpmText, bool dotsInTag);

}  // namespace pulsegrid
