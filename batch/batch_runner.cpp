/*
 * Runs one batch of file scans on a pool of worker threads and reports back through the caller's
 * callbacks. Start resets the shared state and launches the workers. Each worker runs Work, which
 * takes the next item index under mutex_, scans it and hands the result to Deliver. For input
 * order, Deliver holds results in waiting_ until their turn. callbackMutex_ serialises every
 * callback and the result queue. The last worker to leave reports onFinished and clears running_.
 */
#include "batch/batch_runner.h"

#include <algorithm>
#include <utility>

namespace pulsegrid {

namespace {

// For example, with 8 workers and maxWaiting left at 0, up to 512 results may wait for an earlier
// file.
constexpr std::size_t kWaitingPerWorker = 64;

std::size_t CoreCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; one worker is used then.
    return cores > 0 ? cores : 1;
}

}  // namespace

BatchRunner::~BatchRunner() {
    Stop();
    Wait();
}

bool BatchRunner::Start(std::vector<BatchItem> items, const BatchOptions& options,
                        BatchCallbacks callbacks) {
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return false;
    }
    // Safe without the lock: no worker of the earlier batch is left once these joins return, so
    // the fields below can be reset freely.
    Wait();  // joins the threads of an earlier batch that has ended
    items_ = std::move(items);
    options_ = options;
    callbacks_ = std::move(callbacks);
    stop_ = std::stop_source();
    next_ = 0;
    inWork_ = 0;
    nextToDeliver_ = 0;
    finished_ = 0;
    ending_ = false;
    waiting_.clear();
    if (items_.empty()) {
        if (callbacks_.onFinished)
            callbacks_.onFinished(BatchSummary{});
        return true;
    }

    const std::size_t jobs =
        options_.jobs > 0 ? static_cast<std::size_t>(options_.jobs) : CoreCount();
    // For example, with jobs 0 on 8 cores and 3 items, 3 workers start; there are never more
    // workers than items.
    const std::size_t workers = std::min(jobs, items_.size());
    if (options_.maxWaiting == 0)
        options_.maxWaiting = kWaitingPerWorker * workers;
    running_ = true;
    liveWorkers_ = workers;
    workers_.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w)
        workers_.emplace_back([this] { Work(); });
    return true;
}

void BatchRunner::Finish() {
    std::lock_guard lock(mutex_);
    ending_ = true;
    changed_.notify_all();
}

void BatchRunner::Stop() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        changed_.notify_all();
    }
    // ending_ is set first so that no worker starts a new file after the stop token fires.
    stop_.request_stop();
}

void BatchRunner::Wait() {
    for (std::thread& worker : workers_) {
        if (worker.joinable())
            worker.join();
    }
    // Called from a callback, this would join the calling thread itself.
    workers_.clear();
}

bool BatchRunner::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

ScanTime BatchRunner::TimeFor(const BatchItem& item) {
    if (item.time)
        return *item.time;
    if (options_.timeNow) {
        // timeNow is called under callbackMutex_, so it never runs at the same time as a callback.
        std::lock_guard callbacks(callbackMutex_);
        return options_.timeNow();
    }
    return options_.time;
}

void BatchRunner::Work() {
    for (;;) {
        std::size_t index = 0;
        bool alone = false;
        {
            std::unique_lock lock(mutex_);
            // In input order, a worker far ahead of the result that is due waits, so
            // that finished results do not pile up behind one long file.
            changed_.wait(lock, [&] {
                return ending_ || next_ >= items_.size() ||
                       options_.order != ResultOrder::kInputOrder ||
                       next_ < nextToDeliver_ + options_.maxWaiting;
            });
            if (ending_ || next_ >= items_.size())
                break;
            index = next_++;
            ++inWork_;
            // The file is the only one in work and no item is left to start, so another thread can
            // help decode it.
            alone = inWork_ == 1 && next_ >= items_.size();
        }
        const BatchItem& item = items_[index];
        if (callbacks_.onStarted) {
            std::lock_guard callbacks(callbackMutex_);
            callbacks_.onStarted(item, index);
        }

        FileResult result;
        if (options_.scan) {
            FileScanOptions scan;
            scan.time = TimeFor(item);
            scan.detector = options_.detector;
            scan.beats = options_.beats;
            scan.stop = stop_.get_token();
            scan.decodeAhead = options_.decodeAhead && alone && CoreCount() > 1;
            if (callbacks_.onProgress) {
                // Captures item and index by reference; both outlive ScanOneFile, which is the
                // only caller of this function.
                scan.onProgress = [&](uint64_t frames) {
                    std::lock_guard callbacks(callbackMutex_);
                    callbacks_.onProgress(BatchProgress{item.id, index, frames});
                };
            }
            result = ScanOneFile(item.path, scan, options_.readTags);
        } else {
            result = ReadOneFileTags(item.path);
        }
        result.id = item.id;
        result.index = index;
        {
            std::lock_guard lock(mutex_);
            // The count drops before delivery, so a worker waiting for its turn in input order is
            // not counted as busy.
            --inWork_;
        }
        Deliver(std::move(result));
    }

    bool last = false;
    {
        std::lock_guard lock(mutex_);
        last = --liveWorkers_ == 0;
    }
    if (!last)
        return;
    BatchSummary summary;
    {
        std::lock_guard callbacks(callbackMutex_);
        {
            std::lock_guard lock(mutex_);
            // ended reports whether Finish or Stop was called, even if every item was delivered.
            summary = {items_.size(), finished_, ending_};
        }
        if (callbacks_.onFinished)
            callbacks_.onFinished(summary);
        std::lock_guard lock(mutex_);
        // Cleared only after onFinished returns, so Running() stays true until the batch's last
        // callback is done.
        running_ = false;
    }
}

void BatchRunner::Deliver(FileResult&& result) {
    // Held for the whole delivery, so results reach onResult one at a time and waiting_ needs no
    // other lock.
    std::lock_guard callbacks(callbackMutex_);
    const auto report = [&](const FileResult& r) {
        std::size_t finished = 0;
        {
            std::lock_guard lock(mutex_);
            finished = ++finished_;
        }
        if (callbacks_.onResult)
            callbacks_.onResult(r, finished, items_.size());
    };
    if (options_.order == ResultOrder::kAsCompleted) {
        report(result);
        return;
    }
    // For example, with nextToDeliver_ at 3 and results 4 and 5 waiting, the arrival of 3 delivers
    // 3, 4 and 5 in turn and leaves nextToDeliver_ at 6.
    waiting_.emplace(result.index, std::move(result));
    // Items start in input order, so the results due form an unbroken run.
    while (!waiting_.empty() && waiting_.begin()->first == nextToDeliver_) {
        report(waiting_.begin()->second);
        waiting_.erase(waiting_.begin());
        std::lock_guard lock(mutex_);
        ++nextToDeliver_;
        // Wakes the workers held back by the maxWaiting limit now that the due index has moved on.
        changed_.notify_all();
    }
}

void ScanFiles(const std::vector<std::string>& files, const BatchOptions& options,
               const std::function<void(const FileResult&)>& onResult) {
    std::vector<BatchItem> items;
    items.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        items.push_back({i, files[i], std::nullopt});
    BatchOptions ordered = options;
    // Forces input order, whatever order the caller asked for, so results come back in the order
    // of files.
    ordered.order = ResultOrder::kInputOrder;
    BatchRunner runner;
    BatchCallbacks callbacks;
    callbacks.onResult = [&](const FileResult& result, std::size_t, std::size_t) {
        onResult(result);
    };
    runner.Start(std::move(items), ordered, std::move(callbacks));
    // Blocks until every worker has been joined, so every onResult call has returned before
    // ScanFiles returns.
    runner.Wait();
}

}  // namespace pulsegrid
