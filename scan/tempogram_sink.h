// The scan's detector "tempogram": our whole-file estimator (tempo/), fed the file as
// it is decoded, at its own rate and channel count. It also places the beats in bars.
#pragma once

#include <memory>

#include "scan/tempo_detector.h"

namespace pulsegrid {

// `channels` and `sampleRate` must be positive.
std::unique_ptr<TempoSink> MakeTempogramSink(int channels, int sampleRate);

}  // namespace pulsegrid
