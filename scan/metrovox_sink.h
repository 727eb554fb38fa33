// The scan's detector "metrovox": our libmetrovox beat tracker, fed through its C
// exports with the file mixed to mono and converted to 44.1 kHz (libsoxr), as its
// interface wants. The tracker reports a tempo and a confidence as it goes; the
// file's tempo is decided from all of those readings, not from the last one alone.
#pragma once

#include <memory>

#include "scan/tempo_detector.h"

namespace pulsegrid {

// A detector for `channels` channels at `sampleRate` Hz, or kUnsupportedRate when the
// rate cannot be converted.
ScanStatus MakeMetrovoxSink(int channels, int sampleRate, std::unique_ptr<TempoSink>& sink);

}  // namespace pulsegrid
