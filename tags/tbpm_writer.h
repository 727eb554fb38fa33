// Storing a tempo in one MP3 file's TBPM frame: the per-row step of "Write Tags".
#pragma once

#include <string>
#include <string_view>

namespace pulsegrid {

// A row whose file is read-only shows this text in its BPM column.
inline constexpr const char* kReadOnlyBpmText = "ERR:Read Only";

// True when the file exists and has no write permission bit at all, or the caller
// cannot write it. Root is no exception: a read-only file is a user's choice. A
// missing file is not read-only.
bool IsReadOnlyFile(const std::string& path);

enum class TagWriteStatus {
    kWritten,    // the file holds exactly one TBPM frame with `tagText`
    kReadOnly,   // the file is read-only and was not touched
    kNotATempo,  // the list text is no positive tempo ("", "000.00", "Scanning",
                 // "ERR:..."): nothing written, a stored tempo is kept
    kTagError,   // the tag could not be written; the file is as it was; see `reason`
};

struct TagWriteResult {
    TagWriteStatus status = TagWriteStatus::kTagError;
    std::string tagText;  // the text meant for the frame (empty for kNotATempo)
    std::string reason;   // for kTagError: why, for the user
};

// Writes the list text `bpmText` into the file's TBPM frame, in its tag form (points
// removed unless dotsInTag, padded to five characters): every TBPM frame is removed
// and one added, ISO-8859-1 encoded. The ID3v2 tag keeps its version (2.2, which
// cannot be written, becomes 2.3; a file without a tag gets 2.3); an ID3v1 or APE tag
// is left as it is. The file is rewritten atomically: on any failure it is left byte
// for byte as it was.
TagWriteResult WriteTempoTag(const std::string& path, std::string_view bpmText, bool dotsInTag);

}  // namespace pulsegrid
