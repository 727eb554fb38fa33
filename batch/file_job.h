// The work of a batch on one file: open it once, read its tags and stream
// information from that one descriptor, decode it for the tempo; or read its tags
// only; and, for pulsegrid-scan, store a scanned tempo in the file's tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/file_scan.h"
#include "tags/track_tags.h"

namespace pulsegrid {

struct FileResult {
    std::uint64_t id = 0;   // the caller's id of the batch item
    std::size_t index = 0;  // the item's position in the batch
    std::string path;
    ScanStatus status;    // kOk: a tempo was found; else why not, for the user
    float bpm = 0.0f;     // the detector's tempo; 0 unless status is kOk
    std::string bpmText;  // the list text with fractions, "000.00" for none; after a
                          // tags-only read, the stored tempo
    StreamInfo info;      // valid when the stream information could be read
    bool scanned = true;  // false when only the tags were read
    TrackTags tags;       // title, artist, stored tempo; empty when unreadable
    TagReadStatus tagStatus;
    uint64_t framesDecoded = 0;
    std::vector<BeatMark> beats;  // when BatchOptions::beats asked for them
    // Storing the tempo was asked for and failed; `tagMessage` tells why.
    bool tagWriteFailed = false;
    std::string tagMessage;

    // The file could not be worked on: anything but a tempo or "no tempo found".
    bool failed() const {
        return status.outcome != ScanOutcome::kOk && status.outcome != ScanOutcome::kNoTempo;
    }
};

// Checks and scans one file: kUnreadable (with the system's reason), kNotMp3, then
// what ReadStreamInfo and ScanFileBpm tell. With `readTags` the tags are read too.
// Never throws for a bad file.
FileResult ScanOneFile(const std::string& path, const FileScanOptions& options,
                       bool readTags = true);

// Checks one file and reads its tags without scanning: `bpmText` is the stored tempo.
FileResult ReadOneFileTags(const std::string& path);

// Stores the scanned tempo of `result` in its file's TBPM frame (tag form with or
// without the point) and reads the tags back. A file that was not scanned or has no
// tempo is left alone; a read-only file or a failed write sets `tagWriteFailed`,
// with the reason in `tagMessage`.
void StoreScannedTempo(FileResult& result, bool dotsInTag);

}  // namespace pulsegrid
