// The tempo of one MP3 file: the file is decoded to 16-bit PCM and fed to a beat
// detector. The caller has opened the file and read its stream information already
// (ReadStreamInfo); the scan decodes from the same descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "scan/mp3_stream_reader.h"
#include "scan/scan_outcome.h"
#include "scan/tempo_detector.h"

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

// Told the total of sample frames decoded so far after every 100 successful decode
// calls, the first time after the 101st. Runs on the thread that decodes.
using DecodeProgress = std::function<void(uint64_t framesDecoded)>;

struct FileScanOptions {
    ScanTime time = ScanTime::kEntireFile;
    TempoDetector detector = TempoDetector::kSoundTouch;
    // Checked before every decode call: once a stop is requested the scan ends within
    // one decode call with kStopped.
    std::stop_token stop;
    // Decode on a second thread, a few buffers ahead of the detector. The detector gets
    // the same buffers in the same order, so the tempo is the same to the last bit; it
    // only takes less time where a core would otherwise be idle.
    bool decodeAhead = false;
    DecodeProgress onProgress;
    // Keep the beats the detector places (the tempogram detector does).
    bool beats = false;
};

struct TempoResult {
    ScanStatus status;  // kOk with a tempo, else why there is none
    float bpm = 0.0f;   // the detector's tempo, unchanged; 0 unless status is kOk
    uint64_t framesDecoded = 0;
    std::vector<BeatMark> beats;  // with FileScanOptions::beats and a tempo
};

// Decodes the file open at `fd`, whose stream information is `info`, and detects its
// tempo. The descriptor stays open. Outcomes: kOk, kUnsupportedRate, kDecoderError
// (nothing could be decoded), kStopped, kNoTempo. A decoding error after some audio
// ends the decoding; the tempo is then that of the audio decoded so far.
TempoResult ScanFileBpm(int fd, const StreamInfo& info, const FileScanOptions& options);

// Opens the file at `path`, reads its stream information into `info` and scans it:
// also kNotMp3, kUnreadable and kNoLength.
TempoResult ScanFile(const std::string& path, StreamInfo& info, const FileScanOptions& options);

// Converts `frames` sample frames of interleaved 16-bit PCM with `inChannels` channels
// to floats scaled by 1/32768 with `outChannels` channels (a mono input is copied to
// every output channel; more input channels than output are averaged). `out` grows as
// needed and is not shrunk, so it can be reused from buffer to buffer.
void ConvertPcmToFloat(const int16_t* pcm, std::size_t frames, int inChannels, int outChannels,
                       std::vector<float>& out);

}  // namespace pulsegrid
