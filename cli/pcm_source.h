// Interleaved 16-bit PCM from a WAV file (read directly) or an MP3 file (through the
// decoder binding), piece by piece.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pulsegrid {

class PcmSource {
public:
    virtual ~PcmSource() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Next piece of interleaved samples. Returns false at the end or on an error (then
    // `error` is set).
    virtual bool Next(std::vector<int16_t>* samples, std::string* error) = 0;
};

// Opens a WAV file (RIFF header) or, failing that, an MP3 file. Returns null and sets
// `error` when the file cannot be read as either.
std::unique_ptr<PcmSource> OpenPcmSource(const std::string& path, std::string* error);

}  // namespace pulsegrid
