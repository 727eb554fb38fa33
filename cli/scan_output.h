// What pulsegrid-scan prints: one line per file on standard output, messages and
// progress on standard error.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "batch/file_job.h"

namespace pulsegrid::cli {

// A text as one field of a line: backslash, tab, newline and carriage return become
// "\\", "\t", "\n" and "\r", so that every file is one line whatever its name or
// tags hold, and the text can be had back exactly.
std::string EscapeField(const std::string& text);

// A scanned file: "tempo<TAB>stored tempo<TAB>title<TAB>artist<TAB>path\n"
// ("129.17\t128.00\tSong\tBand\t/music/song.mp3"); a file whose tags only were read:
// "stored tempo<TAB>title<TAB>artist<TAB>path\n". A tempo not stored is an empty
// field; title, artist and path are escaped (EscapeField). With `zeroTerminated` the
// record ends with a NUL byte instead and the fields are as they are.
std::string FormatResultLine(const FileResult& result, bool zeroTerminated = false);

// With --beats: one record per beat of a scanned file, "seconds<TAB>bar<TAB>beat<TAB>path\n"
// ("12.345\t7\t1\t/music/song.mp3"), seconds to the millisecond, the path escaped as in
// FormatResultLine (with `zeroTerminated`: as it is, each record ending in a NUL byte);
// "" when it has no beats.
std::string FormatBeatLines(const FileResult& result, bool zeroTerminated = false);

// "pulsegrid-scan: path: message\n" for the result's message and then for its tag
// message; "" when it has neither. The path is escaped.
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
