// The formats pulsegrid-scan prints its results in, one record per file: tab-separated
// lines (scan_output), CSV with a header line, or JSON Lines (one object per line, for
// jq and other JSON tools).
#pragma once

#include <string>

#include "batch/file_job.h"

namespace pulsegrid::cli {

enum class RecordFormat { kTsv, kCsv, kJson };

// "tsv", "csv" or "json"; false for anything else.
bool ParseRecordFormat(const std::string& text, RecordFormat& format);

// The CSV header line: "bpm,stored_bpm,title,artist,path", without "bpm" when the files
// are not scanned (--tags-only). CR LF line ends, as in RFC 4180.
std::string CsvHeader(bool scanned);

// One CSV record with the fields of the tab-separated line; a field holding a comma,
// a double quote, CR or LF is quoted, its quotes doubled.
std::string FormatCsvRecord(const FileResult& result);

// One JSON object on one line:
//   {"path":"/m/a.mp3","title":"Song","artist":"Band","stored_bpm":128.0,
//    "bpm":129.17,"outcome":"ok"}
// Tempos are numbers with two decimals as the list shows them, null when there is
// none; "bpm" is left out when the file was not scanned. "outcome" names the result
// (ok, no_tempo, not_mp3, unreadable, no_length, unsupported_rate, decoder_error,
// stopped); a failed file has "error" with the reason, a failed tag write "tag_error".
// Texts are UTF-8: a text that is not (a file name in another encoding) has its
// invalid bytes replaced by U+FFFD, and its exact bytes follow in base64 under the
// name with "_base64" appended ("path_base64").
std::string FormatJsonRecord(const FileResult& result);

// The record of `result` in `format`; `zeroTerminated` applies to the tab-separated
// format only.
std::string FormatRecord(const FileResult& result, RecordFormat format, bool zeroTerminated);

// The CSV header of --beats: "seconds,bar,beat,path", CR LF ended.
std::string CsvBeatHeader();

// With --beats: one record per beat of a scanned file, in `format`: the tab-separated
// lines of FormatBeatLines, CSV records "12.345,7,1,/music/song.mp3" or JSON objects
// {"seconds":12.345,"bar":7,"beat":1,"path":"/music/song.mp3"} (the path as in
// FormatJsonRecord); "" when the file has no beats.
std::string FormatBeatRecords(const FileResult& result, RecordFormat format, bool zeroTerminated);

}  // namespace pulsegrid::cli
