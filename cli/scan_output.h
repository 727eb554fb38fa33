// What pulsegrid-scan prints: one line per file on standard output, messages and
// progress on standard error.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "batch/file_job.h"

namespace pulsegrid::cli {

// A scanned file: "tempo<TAB>stored tempo<TAB>title<TAB>artist<TAB>path\n"
// ("129.17\t128.00\tSong\tBand\t/music/song.mp3"); a file whose tags only were read:
// "stored tempo<TAB>title<TAB>artist<TAB>path\n". A tempo not stored is an empty
// field; tabs and line breaks inside a title or artist become spaces.
std::string FormatResultLine(const FileResult& result);

// "pulsegrid-scan: path: message\n" for the result's message and then for its tag
// message; "" when it has neither.
std::string FormatMessageLine(const FileResult& result);

// A one-line progress display ("[12/200] path") rewritten in place on a terminal.
// Shows nothing when the stream is not a terminal or there is only one file.
class ProgressLine {
public:
    ProgressLine(std::FILE* stream, std::size_t total);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(std::size_t done, const std::string& path);
    // Removes the line so that a message or the end of the run starts on a clean line.
    void Clear();

private:
    std::FILE* stream_;
    std::size_t total_;
    bool enabled_;
    bool shown_ = false;
};

}  // namespace pulsegrid::cli
