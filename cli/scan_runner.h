// The per-file work of pulsegrid-scan and the scan of many files on several threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "scan/file_scan.h"

namespace pulsegrid::cli {

struct FileResult {
    std::string path;
    float bpm = 0.0f;     // the detector's tempo; 0 for none
    std::string bpmText;  // the list text, "000.00" for none
    StreamInfo info;      // valid when the stream information could be read
    bool failed = false;  // the file could not be read or is not an MP3 file
    std::string message;  // for the user: why it failed, or a note ("no tempo found")
};

// Checks and scans one file. Never throws for a bad file.
FileResult ScanOneFile(const std::string& path, ScanTime time);

// Scans `files` with `jobs` threads, each with its own decoder and detector, and hands
// every result to `onResult` on the calling thread, in the order of `files`.
void ScanFiles(const std::vector<std::string>& files, ScanTime time, int jobs,
               const std::function<void(std::size_t index, const FileResult& result)>& onResult);

}  // namespace pulsegrid::cli
