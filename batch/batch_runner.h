// The batch scan: many files scanned on worker threads, one file per worker at a
// time, for pulsegrid-scan and the desktop program alike. The caller starts a batch of
// items, hears of each file as it starts, how far its decoding has come and its result
// as it finishes, and may end the batch early in two ways: Finish() lets the files in
// work complete and starts no more; Stop() also ends the files in work within one
// decode call, each with the outcome kStopped.
//
// Threads: every callback runs on one of the runner's worker threads, never on the
// thread that called Start(), and never two at once (the runner serialises them), so
// a callback may use the caller's data without locks as long as the caller's own
// thread does not touch that data during the batch. A desktop program copies what it
// needs and posts it to its GUI thread. Callbacks should be quick: while one runs,
// other workers wait to report. A callback may call Finish() or Stop(), never the
// destructor or Wait().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "batch/file_job.h"

namespace pulsegrid {

struct BatchItem {
    std::uint64_t id = 0;  // the caller's identity of the item (a row id), handed back
    std::string path;
    // This item's scan time; without one the runner asks BatchOptions.
    std::optional<ScanTime> time;
};

enum class ResultOrder {
    kAsCompleted,  // each result as soon as its file is done
    kInputOrder,   // in the order of the items (a result may wait for an earlier one)
};

struct BatchOptions {
    int jobs = 0;  // files scanned at once; 0 = one per core
    ResultOrder order = ResultOrder::kAsCompleted;
    bool scan = true;      // false: only the tags are read (ReadOneFileTags)
    bool readTags = true;  // a scan also reads each file's tags
    ScanTime time = ScanTime::kEntireFile;
    // When set, asked for the scan time as each file starts (items without a time of
    // their own), so that a choice changed during the batch applies to the next file.
    std::function<ScanTime()> timeNow;
    TempoDetector detector = TempoDetector::kSoundTouch;
    // Each result carries the beats its detector placed (FileResult::beats).
    bool beats = false;
    // A file that is alone in work, nothing else waiting, decodes on a second thread
    // ahead of its detector (same result, less waiting).
    bool decodeAhead = true;
    // With kInputOrder, at most this many finished results wait for an earlier file
    // before the workers pause; 0: 64 per worker.
    std::size_t maxWaiting = 0;
};

// How far the decoding of one file in work has come.
struct BatchProgress {
    std::uint64_t id = 0;
    std::size_t index = 0;
    std::uint64_t framesDecoded = 0;  // sample frames, as the sample counter counts them
};

struct BatchSummary {
    std::size_t total = 0;     // items in the batch
    std::size_t finished = 0;  // results delivered (stopped files included)
    bool ended = false;        // Finish() or Stop() was called during the batch
};

struct BatchCallbacks {
    // A file is taken into work (the row shows "Scanning").
    std::function<void(const BatchItem& item, std::size_t index)> onStarted;
    // After every 100 successful decode calls of a file, the first time after the 101st.
    std::function<void(const BatchProgress& progress)> onProgress;
    // A file is done; `finished` of `total` results have been delivered with this one.
    std::function<void(const FileResult& result, std::size_t finished, std::size_t total)> onResult;
    // The batch is over: the last callback of the batch. An empty batch calls it from
    // Start() itself, on the calling thread.
    std::function<void(const BatchSummary& summary)> onFinished;
};

class BatchRunner {
public:
    BatchRunner() = default;
    // Stops a running batch and waits for its workers.
    ~BatchRunner();
    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    // Starts scanning `items` and returns at once. False, with nothing started, while
    // an earlier batch is still running.
    bool Start(std::vector<BatchItem> items, const BatchOptions& options, BatchCallbacks callbacks);
    // Starts no new file; the files in work complete and are reported.
    void Finish();
    // Starts no new file and ends the files in work within one decode call; they are
    // reported with the outcome kStopped.
    void Stop();
    // Waits until the batch is over (every callback has returned).
    void Wait();
    // True from Start() until the batch is over.
    bool Running() const;

private:
    void Work();
    void Deliver(FileResult&& result);
    ScanTime TimeFor(const BatchItem& item);

    std::vector<BatchItem> items_;
    BatchOptions options_;
    BatchCallbacks callbacks_;
    std::stop_source stop_;
    std::vector<std::thread> workers_;

    // Lock order: callbackMutex_ before mutex_, never the other way.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;    // the next item to start
    std::size_t inWork_ = 0;  // files started and not yet done
    std::size_t liveWorkers_ = 0;
    std::size_t nextToDeliver_ = 0;  // kInputOrder: the index whose result is due
    std::size_t finished_ = 0;
    bool ending_ = false;  // Finish() or Stop(): start nothing new
    bool running_ = false;

    std::mutex callbackMutex_;
    std::map<std::size_t, FileResult> waiting_;  // kInputOrder: results ahead of their turn
};

// Scans `files` and hands each result to `onResult` in the order of `files`, on one
// thread at a time; returns when all are done. Item ids are the indexes.
void ScanFiles(const std::vector<std::string>& files, const BatchOptions& options,
               const std::function<void(const FileResult& result)>& onResult);

}  // namespace pulsegrid
