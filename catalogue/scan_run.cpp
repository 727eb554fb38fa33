/*
 * Runs a tempo scan over the rows selected at construction on a batch runner, and turns each
 * report from a worker thread into a queued call back onto this object's thread. The constructor
 * records row identities and paths in items_. start() wires the callbacks and hands items_ to the
 * runner. onStarted, onResult and onFinished then update the list by identity and emit the
 * signals. stop() sets a flag and calls runner_.Finish(), and results of files already in work can
 * still arrive afterwards.
 */
#include "catalogue/scan_run.h"

#include <QMetaObject>

#include "catalogue/row_snapshot.h"
#include "scan/bpm_text.h"

namespace pulsegrid {

ScanRun::ScanRun(TrackList& list, std::function<bool()> useFractions, QObject* parent)
    : QObject(parent), list_(list), useFractions_(std::move(useFractions)) {
    // The path is copied from the row at this moment, so each item keeps the path its row showed
    // when the run began.
    for (const TrackRowId id : SelectedRowIds(list))
        items_.push_back({id, list.text(list.indexOfId(id), kPathColumn), std::nullopt});
}

ScanRun::~ScanRun() = default;

void ScanRun::start(ScanTime time, TempoDetector detector, int jobs,
                    std::function<void(std::size_t)> fileStarting) {
    time_ = time;
    BatchOptions options;
    options.jobs = jobs;
    options.detector = detector;
    options.readTags = false;
    // The runner reads the scan time through this lambda, so a setScanTime() call from the
    // window's thread applies to files started later; time_ is atomic because a worker reads it
    // while the window thread may write it.
    options.timeNow = [this] { return time_.load(); };
    // The runner reports on its workers; everything goes on on this object's thread.
    // A report still queued when the run is deleted is dropped with it.
    BatchCallbacks callbacks;
    callbacks.onStarted = [this, fileStarting = std::move(fileStarting)](const BatchItem& item,
                                                                         std::size_t index) {
        const TrackRowId id = item.id;
        // Only the id is copied into the queued call, so the call does not depend on `item` after
        // this report returns; the "Scanning" notice is posted before fileStarting runs.
        QMetaObject::invokeMethod(
            this, [this, id] { onStarted(id); }, Qt::QueuedConnection);
        if (fileStarting)
            fileStarting(index);
    };
    callbacks.onProgress = [this](const BatchProgress& progress) {
        // The counter text is built on the worker, and only the finished QString is carried to
        // this thread.
        const QString text = QString::fromStdString(SampleCounterText(progress.framesDecoded));
        QMetaObject::invokeMethod(
            this, [this, text] { emit sampleCounter(text); }, Qt::QueuedConnection);
    };
    callbacks.onResult = [this](const FileResult& result, std::size_t, std::size_t) {
        const TrackRowId id = result.id;
        const float bpm = result.bpm;
        QMetaObject::invokeMethod(
            this, [this, id, bpm] { onResult(id, bpm); }, Qt::QueuedConnection);
    };
    callbacks.onFinished = [this](const BatchSummary&) {
        QMetaObject::invokeMethod(
            this, [this] { onFinished(); }, Qt::QueuedConnection);
    };
    runner_.Start(items_, options, std::move(callbacks));
}

void ScanRun::stop() {
    // Set before Finish(), so the later queued onFinished reports stopped = true.
    stopped_ = true;
    runner_.Finish();
}

void ScanRun::onStarted(TrackRowId id) {
    const int row = list_.indexOfId(id);
    // A row that has gone since the run began gives -1, and its notice is dropped.
    if (row < 0)
        return;
    list_.setText(row, kBpmColumn, kScanningBpmText);
    list_.redrawRow(row);
}

void ScanRun::onResult(TrackRowId id, float bpm) {
    // setTextById ignores a row that no longer exists, but done_ still counts the result, so
    // progress can still reach total().
    list_.setTextById(id, kBpmColumn, FormatBpmText(bpm, useFractions_()));
    ++done_;
    emit progressed(done_, total());
}

void ScanRun::onFinished() {
    // The guard means finished() is emitted at most once, however many finish reports arrive.
    if (finished_)
        return;
    finished_ = true;
    emit finished(stopped_);
}

}  // namespace pulsegrid
