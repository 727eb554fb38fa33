// The whole scan of one file over arbitrary bytes, as pulsegrid-scan runs it: the file
// is opened, its stream information read, and it is decoded (30 seconds at most) into
// each detector in turn, through the decoder binding, the sample conversion and the
// detector's own path (SoundTouch; libmetrovox behind the mono resampler; the
// whole-file estimator). Each scan must end in one of its outcomes, with a message
// when it failed; a tempo must be finite and positive exactly when the outcome says
// one was found; the progress reports must grow and stay within what was decoded; the
// beats placed must lie in order inside the audio decoded, in bars numbered from the
// pickup on. Decoding ahead on a second thread must give the same result to the last
// bit, and the file must be left exactly as it was.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "scan/file_scan.h"

namespace {

using namespace pulsegrid;

// A decode call delivers one MPEG frame: at most 1152 sample frames.
constexpr uint64_t kLongestMpegFrame = 1152;
constexpr ScanTime kScanTime = ScanTime::k30Seconds;
constexpr int kMostBeatsPerBar = 5;
constexpr double kBeatMarginSeconds = 1e-6;

std::string Describe(TempoDetector detector, const TempoResult& r) {
    return std::string(" (") + TempoDetectorName(detector) + ": outcome " +
           std::to_string(static_cast<int>(r.status.outcome)) + " \"" + r.status.message + "\", " +
           std::to_string(r.bpm) + " BPM, " + std::to_string(r.framesDecoded) +
           " frames decoded, " + std::to_string(r.beats.size()) + " beats)";
}

void CheckBeats(TempoDetector detector, const TempoResult& r, const StreamInfo& info) {
    const std::string state = Describe(detector, r);
    if (r.beats.empty())
        return;
    FUZZ_CHECK(r.status.ok(), "beats without a tempo" + state);
    FUZZ_CHECK(info.sampleRate > 0, "beats without a sample rate" + state);
    const double seconds = static_cast<double>(r.framesDecoded) / info.sampleRate;
    int perBar = 0;
    for (const BeatMark& b : r.beats)
        perBar = std::max(perBar, b.beat);
    for (std::size_t i = 0; i < r.beats.size(); ++i) {
        const BeatMark& b = r.beats[i];
        const std::string which = "beat " + std::to_string(i) + " (bar " + std::to_string(b.bar) +
                                  " beat " + std::to_string(b.beat) + " at " +
                                  std::to_string(b.seconds) + " s)";
        FUZZ_CHECK(
            std::isfinite(b.seconds) && b.seconds >= 0 && b.seconds <= seconds + kBeatMarginSeconds,
            which + " outside the " + std::to_string(seconds) + " s decoded" + state);
        FUZZ_CHECK(b.beat >= 1 && b.beat <= kMostBeatsPerBar && b.bar >= 0,
                   which + " is not a place in a bar" + state);
        if (i == 0)
            continue;
        const BeatMark& before = r.beats[i - 1];
        FUZZ_CHECK(b.seconds > before.seconds, which + " not after the one before" + state);
        // The next beat of the same bar, or the first of the next bar after the last
        // of this one (bar 0 is the pickup, which ends where bar 1 begins).
        const bool sameBar = b.bar == before.bar && b.beat == before.beat + 1;
        const bool nextBar = b.bar == before.bar + 1 && b.beat == 1 && before.beat == perBar;
        FUZZ_CHECK(sameBar || nextBar, which + " does not follow bar " +
                                           std::to_string(before.bar) + " beat " +
                                           std::to_string(before.beat) + state);
    }
}

void Check(TempoDetector detector, const TempoResult& r, const StreamInfo& info,
           const std::vector<uint64_t>& progress) {
    const std::string state = Describe(detector, r);
    const ScanOutcome o = r.status.outcome;
    // Nothing asks the scan to stop.
    const bool known = o == ScanOutcome::kOk || o == ScanOutcome::kNotMp3 ||
                       o == ScanOutcome::kUnreadable || o == ScanOutcome::kNoLength ||
                       o == ScanOutcome::kUnsupportedRate || o == ScanOutcome::kDecoderError ||
                       o == ScanOutcome::kNoTempo;
    FUZZ_CHECK(known, "an outcome a scan cannot have" + state);
    if (r.status.ok()) {
        FUZZ_CHECK(r.status.message.empty(), "a message with a tempo" + state);
        FUZZ_CHECK(std::isfinite(r.bpm) && r.bpm > 0, "a tempo found that is none" + state);
        FUZZ_CHECK(r.framesDecoded > 0, "a tempo of nothing decoded" + state);
    } else {
        FUZZ_CHECK(*OutcomeText(o) != '\0' && !r.status.message.empty(),
                   "a failure without a message" + state);
        FUZZ_CHECK(r.bpm == 0, "a tempo with a failure" + state);
    }
    FUZZ_CHECK(r.framesDecoded <= ScanLimitFrames(kScanTime) + kLongestMpegFrame,
               "decoded on past the scan time" + state);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        FUZZ_CHECK((i == 0 || progress[i] >= progress[i - 1]) && progress[i] <= r.framesDecoded,
                   "progress " + std::to_string(progress[i]) + " out of turn" + state);
    }
    CheckBeats(detector, r, info);
}

struct Scan {
    TempoResult result;
    StreamInfo info;
    std::vector<uint64_t> progress;
};

Scan Run(const std::string& path, TempoDetector detector, bool decodeAhead) {
    Scan scan;
    FileScanOptions options;
    options.time = kScanTime;
    options.detector = detector;
    options.decodeAhead = decodeAhead;
    options.beats = true;
    options.onProgress = [&scan](uint64_t frames) { scan.progress.push_back(frames); };
    scan.result = ScanFile(path, scan.info, options);
    return scan;
}

bool SameResult(const TempoResult& a, const TempoResult& b) {
    if (a.status.outcome != b.status.outcome || a.status.message != b.status.message ||
        std::memcmp(&a.bpm, &b.bpm, sizeof a.bpm) != 0 || a.framesDecoded != b.framesDecoded ||
        a.beats.size() != b.beats.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.beats.size(); ++i) {
        if (a.beats[i].seconds != b.beats[i].seconds || a.beats[i].bar != b.beats[i].bar ||
            a.beats[i].beat != b.beats[i].beat) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::ScratchDir::Get().Write("scan.mp3", bytes);

    // One detector, turn about, is run a second time decoding ahead.
    const TempoDetector ahead = kTempoDetectors[size % kTempoDetectors.size()];
    for (TempoDetector detector : kTempoDetectors) {
        const Scan scan = Run(path, detector, false);
        Check(detector, scan.result, scan.info, scan.progress);
        if (detector == ahead) {
            const Scan twin = Run(path, detector, true);
            FUZZ_CHECK(SameResult(scan.result, twin.result),
                       "decoding ahead changed the result" + Describe(detector, scan.result) +
                           " vs" + Describe(detector, twin.result));
        }
    }
    FUZZ_CHECK(fuzz::ReadWholeFile(path) == bytes, "the scan changed the file");
    return 0;
}
