/*
 * Checks and scans single files, reads their tags, can store the scanned tempo, and spreads a list
 * of files over worker threads. ScanFiles picks the per-file function (ScanOneFile, or
 * ReadOneFileTags for tags only). In the scanning paths, each result then goes through `deliver`,
 * which writes the tag if that was asked for and calls `onResult`. Workers claim file indexes from
 * a shared atomic counter and put their results into per-index slots under a mutex. The calling
 * thread takes the slots in index order, so the output order matches `files` whatever order the
 * workers finish in.
 */
#include "cli/scan_runner.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "scan/bpm_text.h"
#include "scan/mp3_name.h"
#include "tags/tbpm_writer.h"

namespace pulsegrid::cli {

namespace {

// Why `path` cannot be scanned, or nothing when it is a readable regular file.
std::optional<std::string> UnreadableReason(const std::string& path) {
    // stat follows symbolic links and gives the folder and special-file reasons. The fopen that
    // follows checks that the file can actually be read.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::string(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return std::string("is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        return std::string("not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::string(std::strerror(errno));
    std::fclose(file);
    return std::nullopt;
}

}  // namespace

FileResult ScanOneFile(const std::string& path, ScanTime time) {
    FileResult result;
    result.path = path;
    // This is filled in before any check, so a failed result still has the text for no tempo in
    // its list field.
    result.bpmText = FormatBpmText(0.0f, true);
    if (auto reason = UnreadableReason(path)) {
        result.failed = true;
        result.message = *reason;
        return result;
    }
    // The name is checked after readability, so a missing file reports the system's reason and not
    // the name rule.
    if (!HasMp3Name(path)) {
        result.failed = true;
        result.message = "not an MP3 file (the name does not end in mp3)";
        return result;
    }
    // Tags are read before the stream check, so a file whose audio cannot be measured still shows
    // its title and artist. The return value is not used here.
    ReadTrackTags(path, result.tags);
    if (!ReadStreamInfo(path, result.info)) {
        result.failed = true;
        result.message =
            "not an MP3 file, or its length cannot be told (no usable MPEG audio "
            "stream, or variable bitrate without a Xing or VBRI header)";
        return result;
    }
    result.bpm = ScanFileBpm(path, result.info, time);
    result.bpmText = FormatBpmText(result.bpm, true);
    // Finding no tempo is only a note, not a failure: `failed` stays false, so StoreScannedTempo
    // still calls WriteTempoTag for this result.
    if (result.bpm <= 0.0f)
        result.message = "no tempo found";
    return result;
}

FileResult ReadOneFileTags(const std::string& path) {
    FileResult result;
    result.path = path;
    // With `scanned` false, FormatResultLine leaves out the detector field, and StoreScannedTempo
    // skips the result.
    result.scanned = false;
    if (auto reason = UnreadableReason(path)) {
        result.failed = true;
        result.message = *reason;
        return result;
    }
    if (!ReadTrackTags(path, result.tags)) {
        result.failed = true;
        result.message = "not an MP3 file (the name does not end in mp3)";
        return result;
    }
    // In tags-only mode the list field shows the stored tempo.
    result.bpmText = result.tags.bpmText;
    return result;
}

void StoreScannedTempo(FileResult& result, bool dotsInTag) {
    if (result.failed || !result.scanned)
        return;
    const TagWriteResult written = WriteTempoTag(result.path, result.bpmText, dotsInTag);
    switch (written.status) {
        case TagWriteStatus::kWritten:
            // The tags are read again so the stored tempo that is listed is what the file now
            // holds.
            ReadTrackTags(result.path, result.tags);
            break;
        case TagWriteStatus::kNotATempo:  // "no tempo found" says it already
            break;
        case TagWriteStatus::kReadOnly:
            result.tagWriteFailed = true;
            result.tagMessage = "tag not written: the file is read-only";
            break;
        case TagWriteStatus::kTagError:
            result.tagWriteFailed = true;
            result.tagMessage = "tag not written: " + written.reason;
            break;
    }
}

void ScanFiles(const std::vector<std::string>& files, ScanTime time, int jobs,
               const std::function<void(std::size_t, const FileResult&)>& onResult) {
    // A default FileWork means scan every file and write no tags.
    ScanFiles(files, time, jobs, FileWork{}, onResult);
}

void ScanFiles(const std::vector<std::string>& files, ScanTime time, int jobs,
               const FileWork& fileWork,
               const std::function<void(std::size_t, const FileResult&)>& onResult) {
    const std::size_t count = files.size();
    if (count == 0)
        return;
    // Tag writing happens here, on the calling thread, one file at a time and in file order, just
    // before the result is handed on.
    const auto deliver = [&](std::size_t i, FileResult r) {
        if (fileWork.writeTags)
            StoreScannedTempo(r, fileWork.dotsInTag);
        onResult(i, r);
    };
    // The tags-only path is serial and ignores `jobs`. It bypasses `deliver`, because
    // StoreScannedTempo would skip these results anyway.
    if (!fileWork.scan) {
        for (std::size_t i = 0; i < count; ++i)
            onResult(i, ReadOneFileTags(files[i]));
        return;
    }
    // `jobs` is clamped to the range 1 to `count`: 0 or a negative value gives 1 thread, and 8
    // jobs for 3 files give 3 threads.
    const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1), count);
    // With one thread, no workers are started and each file is scanned inline.
    if (threads == 1) {
        for (std::size_t i = 0; i < count; ++i)
            deliver(i, ScanOneFile(files[i], time));
        return;
    }

    // Each slot is filled by one worker and emptied by the calling thread, and both do this under
    // `mutex`.
    std::vector<std::optional<FileResult>> results(count);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add gives each index to exactly one worker. A worker stops once the counter passes
        // `count`.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            FileResult r = ScanOneFile(files[i], time);
            // The lock covers only the store, not the scan, so the scans run in parallel.
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(r);
            // Any store may be the slot the calling thread is waiting for, so it is woken and
            // checks its slot again.
            ready.notify_all();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back(work);

    for (std::size_t i = 0; i < count; ++i) {
        FileResult r;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate is checked before waiting, so a result stored before the wait began is
            // not missed; it also covers spurious wakeups.
            ready.wait(lock, [&] { return results[i].has_value(); });
            r = std::move(*results[i]);
            // The slot is emptied once its result is taken, so results already handed on do not
            // pile up in memory.
            results[i].reset();
        }
        // Delivery runs outside the lock, so `onResult` and tag writing do not hold up workers
        // storing their results.
        deliver(i, std::move(r));
    }
    // Every worker has left its loop once the counter passed `count`, so these joins only wait for
    // the last scans to finish.
    for (auto& w : workers)
        w.join();
}

}  // namespace pulsegrid::cli
