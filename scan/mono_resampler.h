// Mixes interleaved PCM to one channel and brings it to 44,100 Hz with libsoxr, piece by
// piece as a decoder delivers it: the input that a mono 44.1 kHz analysis (libmetrovox)
// needs from a file of any rate and channel count. Samples stay on the 16-bit scale
// (full scale +-32768) in and out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct soxr;

namespace pulsegrid {

class MonoResampler {
public:
    static constexpr int kOutputRate = 44100;

    enum class Outcome {
        kOk,
        kBadFormat,      // a sample rate or channel count of 0 or below
        kResampleFailed  // libsoxr could not be set up or refused the samples
    };

    // Mixes `channels` channels at `inputRate` Hz. Check outcome() before pushing: a
    // converter that failed to set up takes no samples.
    MonoResampler(int inputRate, int channels);
    ~MonoResampler();
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    Outcome outcome() const { return outcome_; }
    // Why the converter failed; empty while it works.
    const std::string& message() const { return message_; }
    // Whether the rate is converted (false at 44,100 Hz: the mix is passed on as it is).
    bool converts() const { return soxr_ != nullptr; }

    // Appends the mono 44.1 kHz samples for `count` interleaved samples (whole frames;
    // a trailing partial frame is ignored) to `out`. A sample that is not a finite number
    // counts as silence, so that it cannot spread through the conversion filter.
    Outcome Push(const int16_t* samples, std::size_t count, std::vector<float>* out);
    Outcome Push(const float* samples, std::size_t count, std::vector<float>* out);
    // Appends what the converter still holds; once, at the end of the stream.
    Outcome Finish(std::vector<float>* out);

private:
    template <typename Sample>
    Outcome MixAndConvert(const Sample* samples, std::size_t count, std::vector<float>* out);
    Outcome Convert(const float* mono, std::size_t count, std::vector<float>* out);
    Outcome Fail(const char* what);

    int channels_;
    double ratio_ = 1.0;  // output samples per input sample
    soxr* soxr_ = nullptr;
    Outcome outcome_ = Outcome::kOk;
    std::string message_;
    std::vector<float> mono_;  // the latest piece mixed, reused from piece to piece
};

}  // namespace pulsegrid
