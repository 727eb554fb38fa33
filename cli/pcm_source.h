// Interleaved samples of a sound file, piece by piece, on the 16-bit scale (full scale
// +-32768): through libsndfile for the formats it reads (WAV, FLAC, Ogg, AIFF, CAF and
// more), through the scan engine's decoder binding for MP3.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pulsegrid {

class PcmSource {
public:
    virtual ~PcmSource() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Next piece of interleaved samples, whole frames of at most 1 MiB (but at least one
    // frame). Returns false at the end or on an error (then `error` is set, else cleared).
    virtual bool Next(std::vector<float>* samples, std::string* error) = 0;
};

// Opens a sound file. MP3 goes to our own decoder even where libsndfile could read it,
// so that metrovox-track hears a file exactly as pulsegrid-scan does. Returns null and
// sets `error` when the file cannot be read as either.
std::unique_ptr<PcmSource> OpenPcmSource(const std::string& path, std::string* error);

}  // namespace pulsegrid
