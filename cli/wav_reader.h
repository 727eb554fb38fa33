// Reads WAV files (16, 24 or 32-bit integer PCM, 32-bit float) piece by piece, as
// samples on the 16-bit scale.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pulsegrid {

class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Opens `path` and reads its header. On failure returns false and sets `error`.
    bool Open(const std::string& path, std::string* error);

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

    // Reads up to `maxFrames` sample frames into `samples` (interleaved), fewer when
    // they would take more than 1 MiB (but at least one). Returns false
    // at the end of the data or on a read error (then `error` is set, else cleared).
    bool Read(std::size_t maxFrames, std::vector<int16_t>* samples, std::string* error);

private:
    std::FILE* file_ = nullptr;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bytesPerSample_ = 2;
    bool float_ = false;
    uint64_t remaining_ = 0;  // data bytes left to read
};

}  // namespace pulsegrid
