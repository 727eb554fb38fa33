// Command-line options of pulsegrid-scan.
#pragma once

#include <string>
#include <vector>

#include "cli/record_format.h"
#include "scan/file_scan.h"

namespace pulsegrid::cli {

struct ScanOptions {
    ScanTime time = ScanTime::kEntireFile;     // --time 30|60|all
    int jobs = 0;                              // --jobs N; 0 = one per core
    bool help = false;                         // --help, -h
    bool version = false;                      // --version
    bool recursive = false;                    // --recursive, -r: folders with their MP3 files
    std::string exportPath;                    // --export FILE: the list as CSV
    int sortColumn = -1;                       // --sort COLUMN: 0 title .. 3 path; -1 none
    bool writeTags = false;                    // --write-tags: store scanned tempos
    bool dotsInTag = false;                    // --dots: store "129.17", not "12917"
    bool tagsOnly = false;                     // --tags-only: list stored tempos, no scan
    bool zeroTerminated = false;               // -z: NUL-terminated records, fields as they are
    RecordFormat format = RecordFormat::kTsv;  // --format tsv|csv|json
    std::string filesFrom;                     // --files-from FILE|-: more names, after `files`
    bool nullNames = false;                    // --null: the list's names end with NUL bytes
    TempoDetector detector = TempoDetector::kSoundTouch;  // --detector NAME
    bool beats = false;              // --beats: print the beats (tempogram detector) instead
    std::vector<std::string> files;  // in the order given
};

struct ParsedScanOptions {
    bool ok = false;
    ScanOptions options;
    std::string error;  // why parsing failed, without the program name
};

// Parses the arguments after the program name. Options and files may be mixed; "--"
// ends the options. Values may follow as the next argument or after '=' (--time=60).
ParsedScanOptions ParseScanOptions(const std::vector<std::string>& args);

// The usage text printed by --help.
std::string ScanUsage();

// The number of scanning threads: `jobs` when given, else one per core.
int EffectiveJobs(const ScanOptions& options);

}  // namespace pulsegrid::cli
