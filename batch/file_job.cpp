/*
 * Does the per-file work of a batch and records every outcome in one FileResult. ScanOneFile opens
 * and checks the file once, optionally reads its tags, then reads the stream information and
 * decodes it for the tempo, all from the same descriptor; each failing step leaves its status in
 * place and returns. ReadOneFileTags uses the same open-and-check step and stops after the tags.
 * StoreScannedTempo runs later, on a scanned result, and writes its tempo text into the file's
 * tag.
 */
#include "batch/file_job.h"

#include <exception>

#include "fileio/regular_file.h"
#include "scan/bpm_text.h"
#include "scan/mp3_name.h"
#include "tags/tbpm_writer.h"

namespace pulsegrid {

namespace {

const char* const kNotMp3Name = "not an MP3 file (the name does not end in mp3)";

// Opens the file of `result` and checks its name, setting the failure on the way.
bool OpenChecked(FileResult& result, UniqueFd& fd) {
    // The file is opened before its name is checked, so a file that is both unreadable and
    // misnamed reports kUnreadable.
    const FileStatus opened = OpenRegularFile(result.path, fd);
    if (!opened.ok()) {
        result.status = Failure(ScanOutcome::kUnreadable, opened.message);
        return false;
    }
    if (!HasMp3Name(result.path)) {
        result.status = Failure(ScanOutcome::kNotMp3, kNotMp3Name);
        return false;
    }
    return true;
}

void Scan(FileResult& result, const FileScanOptions& options, bool readTags) {
    UniqueFd fd;
    if (!OpenChecked(result, fd))
        return;
    // Tags are read before the stream information, so a file whose stream cannot be read still
    // keeps its tags.
    if (readTags)
        result.tagStatus = ReadTrackTags(fd.get(), result.path, result.tags);
    result.status = ReadStreamInfo(fd.get(), result.info);
    if (!result.status.ok())
        return;
    TempoResult tempo = ScanFileBpm(fd.get(), result.info, options);
    result.status = tempo.status;
    result.bpm = tempo.bpm;
    result.framesDecoded = tempo.framesDecoded;
    result.beats = std::move(tempo.beats);
    result.bpmText = FormatBpmText(result.bpm, true);
}

}  // namespace

FileResult ScanOneFile(const std::string& path, const FileScanOptions& options, bool readTags) {
    FileResult result;
    result.path = path;
    // Set before scanning so that every early return from Scan still carries the text for no
    // tempo.
    result.bpmText = FormatBpmText(0.0f, true);
    try {
        Scan(result, options, readTags);
    } catch (const std::exception& e) {
        // Out of memory, or a library that throws: this file fails, the batch goes on.
        result.status = Failure(ScanOutcome::kDecoderError, e.what());
        // The throw may come after bpm was filled, so both bpm and its text go back to the
        // no-tempo values.
        result.bpm = 0.0f;
        result.bpmText = FormatBpmText(0.0f, true);
    }
    return result;
}

FileResult ReadOneFileTags(const std::string& path) {
    FileResult result;
    result.path = path;
    result.scanned = false;
    UniqueFd fd;
    if (!OpenChecked(result, fd))
        return result;
    result.tagStatus = ReadTrackTags(fd.get(), path, result.tags);
    // On an open or name failure this line is not reached and bpmText stays an empty string, not
    // the zero text.
    result.bpmText = result.tags.bpmText;
    return result;
}

void StoreScannedTempo(FileResult& result, bool dotsInTag) {
    // failed() lets kNoTempo through, so only tags-only reads and files that could not be worked
    // on stop here.
    if (result.failed() || !result.scanned)
        return;
    const TagWriteResult written = WriteTempoTag(result.path, result.bpmText, dotsInTag);
    switch (written.outcome) {
        case TagWriteOutcome::kWritten:
            // Read again by path, since the scan's descriptor closed when Scan returned, so
            // result.tags shows the tempo just written.
            result.tagStatus = ReadTrackTags(result.path, result.tags);
            break;
        case TagWriteOutcome::kNotATempo:  // "no tempo found" says it already
            break;
        case TagWriteOutcome::kReadOnly:
            result.tagWriteFailed = true;
            result.tagMessage = "tag not written: the file is read-only";
            break;
        case TagWriteOutcome::kTagError:
            result.tagWriteFailed = true;
            result.tagMessage = "tag not written: " + written.message;
            break;
    }
}

}  // namespace pulsegrid
