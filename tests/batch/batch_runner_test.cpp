/*
 * Tests a BatchRunner that scans a list of items on a set number of jobs and reports each file
 * through callbacks. The suite fixture builds its MP3s once and every test reads them: drum loops
 * at 120 and 90 BPM, a text file with an .mp3 name, and a twenty-minute stream. Heard records each
 * callback, so tests can check the order of events: started indexes, results with their running
 * finished count, and one onFinished after all results. The tests cover result order, when the
 * scan time is read, and how Finish and Stop end a batch.
 */
#include "batch/batch_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>

#include "support/fixtures.h"

namespace pulsegrid {
namespace {

using fixtures::TempDir;
using Clock = std::chrono::steady_clock;

class BatchRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        fixtures::EncodeMp3(fixtures::SynthDrums(120, 8.0), *dir_ / "a120.mp3", {"-b", "128"});
        fixtures::EncodeMp3(fixtures::SynthDrums(90, 8.0, 22050, 1), *dir_ / "b90.mp3",
                            {"--resample", "22.05", "-m", "m", "-b", "48"});
        // Text under an .mp3 name is what gives item 70 its kNotMp3 outcome below.
        fixtures::WriteFileBytes(*dir_ / "notes.mp3", "not audio at all\n");
        // Twenty minutes of constant-bitrate frames without a VBR header: copies of one
        // encoded stretch, one after the other, make a long stream cheaply.
        const std::string piece = *dir_ / "piece.mp3";
        fixtures::EncodeMp3(fixtures::SynthDrums(128, 10.0), piece, {"-b", "128", "-t"});
        const std::string bytes = fixtures::ReadFileBytes(piece);
        std::string whole;
        // 120 copies of the ten-second piece make 1200 seconds, the twenty minutes the Stop test
        // relies on.
        whole.reserve(bytes.size() * 120);
        for (int i = 0; i < 120; ++i)
            whole += bytes;
        fixtures::WriteFileBytes(*dir_ / "long.mp3", whole);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static BatchItem Item(std::uint64_t id, const std::string& name,
                          std::optional<ScanTime> time = std::nullopt) {
        // With no time of its own, an item gets its scan time from options.timeNow when it starts,
        // as the second test shows.
        return {id, *dir_ / name, time};
    }

    // Shared by every test in the suite and released in TearDownTestSuite.
    static inline std::unique_ptr<TempDir> dir_;
};

// Everything a caller hears of one batch, in the order it heard it.
struct Heard {
    std::vector<std::size_t> started;
    std::vector<FileResult> results;
    std::vector<std::size_t> finishedCounts;
    int finishedCalls = 0;
    BatchSummary summary;
    // Latches true if any onResult arrives after onFinished has run.
    bool resultAfterFinish = false;

    BatchCallbacks Callbacks() {
        BatchCallbacks c;
        c.onStarted = [this](const BatchItem&, std::size_t index) { started.push_back(index); };
        // The third argument is not used here.
        c.onResult = [this](const FileResult& r, std::size_t finished, std::size_t) {
            resultAfterFinish = resultAfterFinish || finishedCalls > 0;
            results.push_back(r);
            finishedCounts.push_back(finished);
        };
        c.onFinished = [this](const BatchSummary& s) {
            ++finishedCalls;
            summary = s;
        };
        return c;
    }
};

TEST_F(BatchRunnerTest, ReportsEveryFileInInputOrderOrAsCompleted) {
    const std::vector<BatchItem> items = {
        Item(70, "notes.mp3"), Item(71, "a120.mp3"), Item(72, "gone.mp3"),
        Item(73, "b90.mp3"),   Item(74, "a120.mp3"),
    };
    // Both orders must report the same five files; only the order of reports may differ.
    for (const ResultOrder order : {ResultOrder::kInputOrder, ResultOrder::kAsCompleted}) {
        SCOPED_TRACE(static_cast<int>(order));
        Heard heard;
        BatchRunner runner;
        BatchOptions options;
        // Three jobs, so several files are in work at once.
        options.jobs = 3;
        options.order = order;
        ASSERT_TRUE(runner.Start(items, options, heard.Callbacks()));
        runner.Wait();
        EXPECT_FALSE(runner.Running());

        ASSERT_EQ(heard.results.size(), items.size());
        // In either order the finished count rises by one with each report: 1, 2, 3, 4, 5.
        EXPECT_EQ(heard.finishedCounts, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(std::set<std::size_t>(heard.started.begin(), heard.started.end()).size(), 5u);
        EXPECT_EQ(heard.finishedCalls, 1);
        EXPECT_FALSE(heard.resultAfterFinish);
        EXPECT_EQ(heard.summary.total, 5u);
        EXPECT_EQ(heard.summary.finished, 5u);
        // ended stays false when the batch runs to its end; the Finish and Stop tests show it
        // true.
        EXPECT_FALSE(heard.summary.ended);

        std::set<std::size_t> indexes;
        for (std::size_t i = 0; i < heard.results.size(); ++i) {
            const FileResult& r = heard.results[i];
            if (order == ResultOrder::kInputOrder) {
                // In input order the i-th report belongs to item i even though files finish at
                // different times.
                EXPECT_EQ(r.index, i);
            }
            indexes.insert(r.index);
            // Each result's index leads back to its item, so id and path must match that item.
            EXPECT_EQ(r.id, items[r.index].id);
            EXPECT_EQ(r.path, items[r.index].path);
            switch (r.id) {
                case 70:
                    EXPECT_EQ(r.status.outcome, ScanOutcome::kNotMp3);
                    // Without a tag, the title falls back to the file name without its extension.
                    EXPECT_EQ(r.tags.title, "notes");
                    EXPECT_EQ(r.tagStatus.outcome, TagReadOutcome::kNoTag);
                    break;
                case 72:
                    EXPECT_EQ(r.status.outcome, ScanOutcome::kUnreadable);
                    // The message is the system's error text for a missing file.
                    EXPECT_EQ(r.status.message, "No such file or directory");
                    break;
                case 73:
                    EXPECT_NEAR(r.bpm, 90, 1.0);
                    EXPECT_EQ(r.info.sampleRate, 22050);
                    break;
                default:
                    EXPECT_NEAR(r.bpm, 120, 1.0);
                    EXPECT_EQ(r.bpmText.substr(0, 3), "120");
                    EXPECT_EQ(r.tags.title, "a120");
            }
            // Only the not-MP3 file and the missing file count as failed.
            EXPECT_EQ(r.failed(), r.id == 70 || r.id == 72);
        }
        EXPECT_EQ(indexes.size(), 5u);
    }

    // An empty batch is over at once.
    Heard none;
    BatchRunner runner;
    // An empty batch calls onFinished from within Start, so no Wait is needed before the checks.
    ASSERT_TRUE(runner.Start({}, BatchOptions{}, none.Callbacks()));
    EXPECT_EQ(none.finishedCalls, 1);
    EXPECT_FALSE(runner.Running());
}

// The scan time is asked for as each file starts, so a choice changed during the batch
// applies from the next file on; an item's own time wins.
TEST_F(BatchRunnerTest, ReadsTheScanTimeAsEachFileStarts) {
    std::atomic<int> asked{0};
    BatchOptions options;
    options.jobs = 1;
    // The first call gives kNone and every later call kEntireFile. Item 2 carries its own time, so
    // timeNow is called only for items 1 and 3, which is why asked ends at 2.
    options.timeNow = [&] { return asked++ == 0 ? ScanTime::kNone : ScanTime::kEntireFile; };
    Heard heard;
    BatchRunner runner;
    runner.Start({Item(1, "a120.mp3"), Item(2, "a120.mp3", ScanTime::kNone), Item(3, "a120.mp3")},
                 options, heard.Callbacks());
    runner.Wait();
    ASSERT_EQ(heard.results.size(), 3u);
    EXPECT_EQ(asked.load(), 2);
    // One decoded buffer (at most a frame's 1152 samples), then the whole file.
    EXPECT_LE(heard.results[0].framesDecoded, 1152u);
    EXPECT_EQ(heard.results[0].status.outcome, ScanOutcome::kNoTempo);
    EXPECT_LE(heard.results[1].framesDecoded, 1152u);
    // Eight seconds at 44100 Hz is 352800 frames; the 2000-frame slack gives a bound of 350800.
    EXPECT_GT(heard.results[2].framesDecoded, 8u * 44100 - 2000);
    EXPECT_TRUE(heard.results[2].status.ok());
}

// Finish() lets the file in work complete and starts no other.
TEST_F(BatchRunnerTest, FinishCompletesTheFileInWorkAndStartsNoMore) {
    Heard heard;
    BatchRunner runner;
    BatchOptions options;
    options.jobs = 1;
    BatchCallbacks callbacks = heard.Callbacks();
    // Each progress report calls Finish, so the first report already marks the batch as finishing.
    callbacks.onProgress = [&](const BatchProgress&) { runner.Finish(); };
    // Thirty seconds keeps the long file's scan short, so it ends ok and item 2 is never started.
    runner.Start({Item(1, "long.mp3", ScanTime::k30Seconds), Item(2, "a120.mp3")}, options,
                 std::move(callbacks));
    runner.Wait();
    ASSERT_EQ(heard.results.size(), 1u);
    EXPECT_EQ(heard.started, std::vector<std::size_t>{0});
    EXPECT_TRUE(heard.results[0].status.ok()) << heard.results[0].status.message;
    EXPECT_NEAR(heard.results[0].bpm, 128, 1.0);
    EXPECT_TRUE(heard.summary.ended);
    EXPECT_EQ(heard.summary.finished, 1u);
}

// Stop() in the middle of a twenty-minute file ends it within a second (a bound far
// above the single decode call it takes, so that a busy machine cannot fail it), with
// its own outcome, and starts nothing else.
TEST_F(BatchRunnerTest, StopEndsALongFileWithinASecond) {
    Heard heard;
    BatchRunner runner;
    std::promise<std::uint64_t> decoding;
    std::atomic<bool> told{false};
    BatchCallbacks callbacks = heard.Callbacks();
    callbacks.onProgress = [&](const BatchProgress& p) {
        // exchange lets only the first report fulfil the promise; a second set_value would throw
        // std::future_error.
        if (!told.exchange(true))
            decoding.set_value(p.framesDecoded);
    };
    BatchOptions options;
    options.jobs = 1;
    runner.Start({Item(1, "long.mp3"), Item(2, "a120.mp3")}, options, std::move(callbacks));
    // Blocks until decoding has begun, so Stop lands in the middle of the long file.
    const std::uint64_t framesAtFirstReport = decoding.get_future().get();

    const Clock::time_point asked = Clock::now();
    runner.Stop();
    runner.Wait();
    const auto took = Clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(1));

    ASSERT_EQ(heard.results.size(), 1u);
    const FileResult& r = heard.results[0];
    EXPECT_EQ(r.status.outcome, ScanOutcome::kStopped);
    // A stopped file reports no tempo, written as 000.00.
    EXPECT_EQ(r.bpmText, "000.00");
    EXPECT_TRUE(r.failed());
    EXPECT_GE(r.framesDecoded, framesAtFirstReport);
    // Fewer frames than the full file holds (20 × 60 × 44100 = 52920000), so the decode was cut
    // short.
    EXPECT_LT(r.framesDecoded, 20u * 60 * 44100);
    EXPECT_EQ(heard.started, std::vector<std::size_t>{0});
    EXPECT_TRUE(heard.summary.ended);
}

}  // namespace
}  // namespace pulsegrid
