/*
 * Mixes each interleaved frame to the mean of its channels and, unless the input is already 44,100
 * Hz, resamples by linear interpolation. position_ walks through the input in steps of
 * inputRate/44100 and carries over between Push calls, so a stream can be fed in chunks of any
 * size, with Finish called once at the end.
 */
#include "cli/mono_resampler.h"

namespace pulsegrid {

MonoResampler::MonoResampler(int inputRate, int channels)
    : step_(static_cast<double>(inputRate) / kOutputRate),
      channels_(channels > 0 ? channels : 1),
      passThrough_(inputRate == kOutputRate) {}

void MonoResampler::Push(const int16_t* samples, std::size_t count, std::vector<float>* out) {
    // A trailing partial frame is dropped.
    const std::size_t frames = count / channels_;
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels_; ++c)
            sum += samples[f * channels_ + c];
        const float x = sum / static_cast<float>(channels_);
        if (passThrough_) {
            out->push_back(x);
            continue;
        }
        if (!havePrevious_) {
            previous_ = x;
            havePrevious_ = true;
            continue;
        }
        // At 22,050 Hz the step is 0.5, so each input sample yields two outputs, at positions 0
        // and 0.5 between previous_ and x.
        while (position_ < 1.0) {
            out->push_back(previous_ + (x - previous_) * static_cast<float>(position_));
            position_ += step_;
        }
        position_ -= 1.0;
        previous_ = x;
    }
}

void MonoResampler::Finish(std::vector<float>* out) {
    if (passThrough_ || !havePrevious_)
        return;
    if (position_ < 1e-9)
        out->push_back(previous_);
    havePrevious_ = false;
}

}  // namespace pulsegrid
