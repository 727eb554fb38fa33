// Mixes interleaved 16-bit PCM to mono and brings it to 44,100 Hz by linear
// interpolation between neighbouring samples.
#pragma once

#include <cstdint>
#include <vector>

namespace pulsegrid {

class MonoResampler {
public:
    static constexpr int kOutputRate = 44100;

    MonoResampler(int inputRate, int channels);

    // Appends the mono 44.1 kHz samples for `samples` (interleaved) to `out`.
    void Push(const int16_t* samples, std::size_t count, std::vector<float>* out);
    // Appends what the last input sample still owes at the end of the stream.
    void Finish(std::vector<float>* out);

private:
    double step_;  // input samples per output sample
    int channels_;
    bool passThrough_;
    bool havePrevious_ = false;
    float previous_ = 0.0f;
    double position_ = 0.0;  // of the next output sample, in input samples after previous_
};

}  // namespace pulsegrid
