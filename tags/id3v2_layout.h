// Where the ID3v2 tag at the start of a file ends and which frames it holds, read
// from the bytes themselves, independently of the tag library: the tag writer uses it
// to refuse a damaged tag and to check that a rewrite kept the audio and every frame
// as it was.
//
// The reading is strict. Frames are walked from the start of the tag; a frame is
// accepted when its id is made of capital letters and digits and its size stays
// inside the tag. Where the walk stops, everything up to the end of the tag must be
// zero padding. Any other byte there (a frame header with a broken id, a size that
// runs past the end of the tag or into the audio, stray data) marks the tag as
// damaged: a rewrite would lose whatever stands behind that point, since no reader
// can tell where the next frame starts. A 2.2 tag marked compressed is not walked at
// all: no compression scheme for it was ever defined, so its bytes are not frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pulsegrid {

struct Id3v2Frame {
    std::string id;      // "TIT2", or "TT2" in a 2.2 tag
    uint16_t flags = 0;  // the two flag bytes as stored, first byte high (0 in 2.2)
    // The frame's data in its plain form: for 2.4 the frame's unsynchronisation is
    // undone and its data length indicator left out; otherwise the bytes as stored
    // (a compressed or encrypted frame stays compressed or encrypted).
    std::string data;
    // The writer asked for the frame to be discarded when the tag is altered (tag
    // alter preservation flag): a rewrite may leave it out.
    bool discardable = false;
};

struct Id3v2Layout {
    bool present = false;    // the file starts with an ID3v2 header
    int majorVersion = 0;    // 2, 3 or 4
    uint64_t tagEnd = 0;     // offset of the first byte after the tag (header, footer
                             // included); 0 when there is no tag
    bool truncated = false;  // the header claims more bytes than the file holds
    // A 2.2 tag with its compression flag set: what it holds cannot be read, and
    // `frames` stays empty.
    bool compressed = false;
    // Every frame of the tag in tag order, up to the damage when there is one.
    std::vector<Id3v2Frame> frames;
    // Something that is neither a frame nor zero padding follows frames.back() (or
    // stands at the start of the tag when frames is empty).
    bool damaged = false;
};

// Reads the layout of the file's leading ID3v2 tag. False when the file cannot be
// read; a file without a tag gives `present` false.
bool ReadId3v2Layout(const std::string& path, Id3v2Layout& layout);

// Bits of Id3v2Frame::flags that only say how the frame is stored, not what it
// holds: for 2.4 the frame's unsynchronisation and data length indicator, which
// `data` has already undone.
uint16_t StorageOnlyFlags(int majorVersion);

}  // namespace pulsegrid
