// How the scan of one file went: the outcome of reading its stream information and of
// decoding it for a tempo, with a message for the user.
#pragma once

#include "fileio/outcome.h"

namespace pulsegrid {

enum class ScanOutcome {
    kOk = 0,           // a tempo was found
    kNotMp3,           // the name does not end in mp3, or no MPEG audio stream was found
    kUnreadable,       // the file cannot be opened or read
    kNoLength,         // its length cannot be told (variable bitrate without a VBR header)
    kUnsupportedRate,  // the stream's sample rate or channels do not suit the detector
    kDecoderError,     // the decoder failed before any audio came out
    kStopped,          // the scan was stopped before the file was done
    kNoTempo,          // the whole scan ran, and the detector found no tempo
};

const char* OutcomeText(ScanOutcome outcome);

using ScanStatus = Result<ScanOutcome>;

}  // namespace pulsegrid
