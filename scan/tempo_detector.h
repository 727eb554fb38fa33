// The beat detectors a file scan can feed. A detector is made for one file, fed its
// samples in order and asked for the tempo once at the end. New detectors join by a
// value of TempoDetector and a case in MakeTempoSink.
#pragma once

#include <cstddef>
#include <memory>

#include "scan/scan_outcome.h"

namespace pulsegrid {

enum class TempoDetector {
    kSoundTouch,  // SoundTouch's BPM detector, as the program has always used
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
};

// A detector for a stream of `channels` channels at `sampleRate` Hz in `sink`, or
// kUnsupportedRate when it cannot work on such a stream.
ScanStatus MakeTempoSink(TempoDetector detector, int channels, int sampleRate,
                         std::unique_ptr<TempoSink>& sink);

}  // namespace pulsegrid
