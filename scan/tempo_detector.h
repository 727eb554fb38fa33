// The beat detectors a file scan can feed. A detector is made for one file, fed its
// samples in order and asked for the tempo once at the end. New detectors join by a
// value of TempoDetector, a name in TempoDetectorName and a case in MakeTempoSink.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "scan/scan_outcome.h"

namespace pulsegrid {

enum class TempoDetector {
    kSoundTouch,  // SoundTouch's BPM detector, as the program has always used
    kMetrovox,    // our libmetrovox beat tracker, judged over the whole file
    kTempogram,   // our whole-file estimator: onset envelope, tempogram, metrical level
};

// Every detector, the default (SoundTouch) first: the order of a choice list.
inline constexpr std::array<TempoDetector, 3> kTempoDetectors = {
    TempoDetector::kSoundTouch, TempoDetector::kMetrovox, TempoDetector::kTempogram};

// The detector's short name, as options and settings spell it: "soundtouch",
// "metrovox", "tempogram".
const char* TempoDetectorName(TempoDetector detector);

// The detector of a name (any case); nothing for an unknown name.
std::optional<TempoDetector> ParseTempoDetector(std::string_view name);

// A beat and its place in the bar.
struct BeatMark {
    double seconds = 0;  // from the start of the stream
    int bar = 0;         // 1 for the first whole bar; 0 for the beats of a pickup before it
    int beat = 0;        // 1 to the bar's number of beats; 1 is the downbeat
};

class TempoSink {
public:
    virtual ~TempoSink() = default;
    // The channel count the samples must have.
    virtual int channels() const = 0;
    // Interleaved float samples scaled to -1..1, `frames` sample frames.
    virtual void Feed(const float* samples, std::size_t frames) = 0;
    // The tempo of what was fed, unchanged (no rounding, no folding); 0 for none.
    virtual float Tempo() = 0;
    // The beats of what was fed, after Tempo(); empty for a detector that does not
    // place beats over the whole file.
    virtual std::vector<BeatMark> Beats() { return {}; }
};

// A detector for a stream of `channels` channels at `sampleRate` Hz in `sink`, or
// kUnsupportedRate when it cannot work on such a stream.
ScanStatus MakeTempoSink(TempoDetector detector, int channels, int sampleRate,
                         std::unique_ptr<TempoSink>& sink);

}  // namespace pulsegrid
