// Where the ID3v2 tag at the start of a file ends and which frames it holds, read
// from the bytes themselves, independently of the tag library: the tag writer uses it
// to check that a rewrite kept the audio and every frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pulsegrid {

struct Id3v2Layout {
    bool present = false;    // the file starts with an ID3v2 header
    int majorVersion = 0;    // 2, 3 or 4
    uint64_t tagEnd = 0;     // offset of the first byte after the tag (header, footer
                             // included); 0 when there is no tag
    bool truncated = false;  // the header claims more bytes than the file holds
    // Ids of the frames with data, in tag order, leaving out those whose writer asked
    // for them to be discarded when the tag is altered (tag alter preservation flag).
    std::vector<std::string> frameIds;
};

// Reads the layout of the file's leading ID3v2 tag. False when the file cannot be
// read; a file without a tag gives `present` false.
bool ReadId3v2Layout(const std::string& path, Id3v2Layout& layout);

}  // namespace pulsegrid
