// The tempo of one MP3 file: the file is qualified by the stream information reader,
// decoded to 16-bit PCM and fed to SoundTouch's BPM detector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scan/mp3_stream_reader.h"

namespace pulsegrid {

// How much of a file is decoded.
enum class ScanTime {
    kNone,        // the first decoded buffer only
    k30Seconds,   // 1323000 sample frames
    k60Seconds,   // 2646000 sample frames
    kEntireFile,  // to the end of the stream
};

// The limit in sample frames, counted as the decoder delivers them whatever the file's
// sample rate (a 22.05 kHz file at 30 seconds decodes 60 seconds of its audio). 0 for
// kNone and for kEntireFile, which has no limit.
uint64_t ScanLimitFrames(ScanTime time);

// The sample counter text for a total of decoded sample frames: " %d k" with the total
// in thousands.
std::string SampleCounterText(uint64_t sampleTotal);

// Receives the sample counter text after every 100 successful decode calls (the first
// time after the 101st).
using SampleCounterCallback = std::function<void(const std::string& text)>;

// The detector's tempo for the file at `path`, unchanged (no rounding, no folding), or 0
// when the file is not usable, cannot be decoded or no tempo was found. `info` is filled
// by the stream information reader on the way.
float ScanFileBpm(const std::string& path, StreamInfo& info, ScanTime time,
                  const SampleCounterCallback& onSampleCounter = {});

// Converts `frames` sample frames of interleaved 16-bit PCM with `inChannels` channels
// to floats scaled by 1/32768 with `outChannels` channels (a mono input is copied to
// every output channel; more input channels than output are averaged). `out` grows as
// needed and is not shrunk, so it can be reused from buffer to buffer.
void ConvertPcmToFloat(const int16_t* pcm, std::size_t frames, int inChannels, int outChannels,
                       std::vector<float>& out);

}  // namespace pulsegrid
