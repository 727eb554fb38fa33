// Title, artist and stored tempo of one MP3 file, read from its ID3 tags for a new
// row of the track list.
#pragma once

#include <string>

#include "fileio/outcome.h"
#include "scan/mp3_name.h"

namespace pulsegrid {

// Column texts of a new row, UTF-8. `bpmText` is the list form of the stored tempo
// ("129.17") or empty when the file holds none.
struct TrackTags {
    std::string title;
    std::string artist;
    std::string bpmText;
};

enum class TagReadOutcome {
    kOk = 0,      // an ID3v1 or ID3v2 tag was read (it may still lack a title)
    kNotMp3Name,  // the name does not end in mp3: nothing was read, the row left alone
    kUnreadable,  // the file cannot be opened (missing, a folder, a pipe, no permission)
    kNoTag,       // the file has neither an ID3v1 nor an ID3v2 tag
    kBadTag,      // the tag library cannot make sense of the file
};

const char* OutcomeText(TagReadOutcome outcome);

using TagReadStatus = Result<TagReadOutcome>;

// Fills `tags` from the file's tags; each field comes from the ID3v2 tag (2.2 to 2.4)
// when it holds it, else from ID3v1. Whatever the outcome but kNotMp3Name (which
// leaves `tags` untouched), the row gets its texts: a file without a usable title,
// also one that cannot be read, gets the fallback title (the file name cut before its
// first '.') and what could not be read stays empty.
TagReadStatus ReadTrackTags(const std::string& path, TrackTags& tags);

// The same for the entry `name` of the folder open at `folderFd`, whose full path is
// `path`: a file deep enough for `path` to exceed PATH_MAX is still read.
TagReadStatus ReadTrackTagsAt(int folderFd, const std::string& name, const std::string& path,
                              TrackTags& tags);

// The same for the file at `path` that the caller has open for reading at `fd`. The
// descriptor stays open; its file position is left anywhere.
TagReadStatus ReadTrackTags(int fd, const std::string& path, TrackTags& tags);

// The title used when the tags hold none: the text after the last '/' of the path,
// cut before its first '.' ("A.B.mp3" -> "A", ".mp3" -> "").
std::string FallbackTitle(const std::string& path);

}  // namespace pulsegrid
