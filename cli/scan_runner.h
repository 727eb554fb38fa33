// The per-file work of pulsegrid-scan and the scan of many files on several threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "scan/file_scan.h"
#include "tags/track_tags.h"

namespace pulsegrid::cli {

struct FileResult {
    std::string path;
    float bpm = 0.0f;     // the detector's tempo; 0 for none
    std::string bpmText;  // the list text, "000.00" for none
    StreamInfo info;      // valid when the stream information could be read
    bool failed = false;  // the file could not be read or is not an MP3 file
    std::string message;  // for the user: why it failed, or a note ("no tempo found")
    // False when only the tags were read; `bpmText` is then the stored tempo.
    bool scanned = true;
    // Title, artist and stored tempo; empty when the file could not be read.
    TrackTags tags;
    // Storing the tempo was asked for and failed; `tagMessage` tells why.
    bool tagWriteFailed = false;
    std::string tagMessage;
};

// Checks and scans one file. Never throws for a bad file.
FileResult ScanOneFile(const std::string& path, ScanTime time);

// Checks one file and reads its tags without scanning: `bpmText` is the stored tempo.
FileResult ReadOneFileTags(const std::string& path);

// Stores the scanned tempo of `result` in its file's TBPM frame (tag form with or
// without the point) and reads the tags back. A file that was not scanned or has no
// tempo is left alone; a read-only file or a failed write sets `tagWriteFailed`,
// with the reason in `tagMessage`.
void StoreScannedTempo(FileResult& result, bool dotsInTag);

// What is done with each file.
struct FileWork {
    bool scan = true;        // false: only the tags are read (ReadOneFileTags)
    bool writeTags = false;  // store each scanned tempo (StoreScannedTempo)
    bool dotsInTag = false;  // ... as "129.17" rather than "12917"
};

// Scans `files` with `jobs` threads, each with its own decoder and detector, and hands
// every result to `onResult` on the calling thread, in the order of `files`. Tags are
// written on the calling thread, one file at a time.
void ScanFiles(const std::vector<std::string>& files, ScanTime time, int jobs,
               const std::function<void(std::size_t index, const FileResult& result)>& onResult);
void ScanFiles(const std::vector<std::string>& files, ScanTime time, int jobs, const FileWork& work,
               const std::function<void(std::size_t index, const FileResult& result)>& onResult);

}  // namespace pulsegrid::cli
