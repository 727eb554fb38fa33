// "Scan Selected": measures the tempo of every selected row's file on the engine's
// batch runner (worker threads) while the window stays responsive.
//
// The rows are the ones selected when the run starts, in list order, followed by
// identity: a sort or a selection change made meanwhile does not move a result into
// another file's row. A row shows "Scanning" while its file is in work and its
// tempo text when done ("000.00" for no tempo or a file that cannot be read). The
// runner's reports are applied on the thread that owns the run. stop() lets no new
// file start; files already in work finish and show their results, then finished()
// is emitted.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

#include "batch/batch_runner.h"
#include "catalogue/track_list.h"

namespace pulsegrid {

inline constexpr const char* kScanningBpmText = "Scanning";

class ScanRun : public QObject {
    Q_OBJECT

public:
    // Takes the rows selected now. `useFractions` is read as each result arrives.
    ScanRun(TrackList& list, std::function<bool()> useFractions, QObject* parent = nullptr);
    // Ends the files in work and waits for the workers.
    ~ScanRun() override;

    int total() const { return static_cast<int>(items_.size()); }
    int done() const { return done_; }
    bool stopped() const { return stopped_; }
    bool isFinished() const { return finished_; }

    // Starts `jobs` workers (0: one per core), each file scanned for `time` by
    // `detector`.
    // `fileStarting`, when set, is called on the worker as each file is taken into
    // work, after its "Scanning" notice is sent and before the file is decoded.
    void start(ScanTime time, TempoDetector detector, int jobs = 0,
               std::function<void(std::size_t index)> fileStarting = {});
    // The scan time of the files started from now on.
    void setScanTime(ScanTime time) { time_ = time; }
    // No new file starts; the files in work finish.
    void stop();

signals:
    void progressed(int done, int total);
    // The sample counter text of the file most recently reported.
    void sampleCounter(const QString& text);
    // Every started file has reported; emitted once.
    void finished(bool stopped);

private:
    void onStarted(TrackRowId id);
    void onResult(TrackRowId id, float bpm);
    void onFinished();

    TrackList& list_;
    std::function<bool()> useFractions_;
    std::vector<BatchItem> items_;
    std::atomic<ScanTime> time_{ScanTime::kEntireFile};
    int done_ = 0;
    bool stopped_ = false;
    bool finished_ = false;
    // Last, so that it stops and joins its workers before the rest goes.
    BatchRunner runner_;
};

}  // namespace pulsegrid
