/*
 * Turns interleaved 16-bit or float PCM into mono 44.1 kHz floats: the constructor checks the
 * format and sets up a one-channel libsoxr converter only when the rate differs, each Push
 * averages whole frames into the reused mono_ buffer and hands them to Convert or straight to the
 * output, and Finish drains the converter once at the end. The first failure is kept in outcome_
 * and message_, and every later Push or Finish returns it without touching any samples.
 */
#include "scan/mono_resampler.h"

#include <soxr.h>

#include <cmath>

namespace pulsegrid {

namespace {

// Room for the converter's output beyond the rate ratio, so that one call mostly
// takes a whole piece.
constexpr std::size_t kOutputSlack = 256;

}  // namespace

MonoResampler::MonoResampler(int inputRate, int channels) : channels_(channels) {
    if (inputRate <= 0 || channels <= 0) {
        outcome_ = Outcome::kBadFormat;
        message_ = "unusable audio format: " + std::to_string(inputRate) + " Hz, " +
                   std::to_string(channels) + " channels";
        return;
    }
    // No converter is made at the output rate: soxr_ stays null, ratio_ stays 1.0, and
    // MixAndConvert appends the mix unchanged.
    if (inputRate == kOutputRate)
        return;
    // For 48,000 Hz input this is 44100 / 48000 = 0.91875 output samples per input sample.
    ratio_ = static_cast<double>(kOutputRate) / inputRate;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // High quality (20-bit, linear phase) is far beyond what tempo analysis needs and
    // still costs little next to decoding.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inputRate, kOutputRate, 1, &error, &io, &quality, nullptr);
    // soxr_ is cleared so that the destructor never deletes a converter that was not made and
    // converts() reports false.
    if (error) {
        soxr_ = nullptr;
        Fail(error);
    }
}

MonoResampler::~MonoResampler() {
    if (soxr_)
        soxr_delete(soxr_);
}

MonoResampler::Outcome MonoResampler::Fail(const char* what) {
    outcome_ = Outcome::kResampleFailed;
    message_ = std::string("sample rate conversion failed: ") + what;
    return outcome_;
}

MonoResampler::Outcome MonoResampler::Push(const int16_t* samples, std::size_t count,
                                           std::vector<float>* out) {
    return MixAndConvert(samples, count, out);
}

MonoResampler::Outcome MonoResampler::Push(const float* samples, std::size_t count,
                                           std::vector<float>* out) {
    return MixAndConvert(samples, count, out);
}

template <typename Sample>
MonoResampler::Outcome MonoResampler::MixAndConvert(const Sample* samples, std::size_t count,
                                                    std::vector<float>* out) {
    if (outcome_ != Outcome::kOk)
        return outcome_;
    // Integer division drops a trailing partial frame: 7 stereo samples give 3 frames.
    const std::size_t frames = count / static_cast<std::size_t>(channels_);
    mono_.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const Sample* frame = samples + f * channels_;
        float sum = 0.0f;
        for (int c = 0; c < channels_; ++c)
            sum += static_cast<float>(frame[c]);
        // The average, not the sum, keeps the 16-bit scale: stereo samples 1000 and 3000 give
        // 2000.
        const float x = sum / static_cast<float>(channels_);
        mono_[f] = std::isfinite(x) ? x : 0.0f;
    }
    if (!soxr_) {
        out->insert(out->end(), mono_.begin(), mono_.end());
        return outcome_;
    }
    return Convert(mono_.data(), frames, out);
}

MonoResampler::Outcome MonoResampler::Convert(const float* mono, std::size_t count,
                                              std::vector<float>* out) {
    // A null input asks the converter to deliver what it holds; it is called until it
    // delivers nothing more. Otherwise until it has taken every sample.
    const bool flushing = mono == nullptr;
    if (!flushing && count == 0)
        return outcome_;
    for (;;) {
        // Example: 4,800 frames at 48 kHz give 4,800 * 0.91875 = 4,410 plus 256 slack, 4,666
        // slots; the vector is shrunk back to what was delivered right after the call.
        const std::size_t room = static_cast<std::size_t>(count * ratio_) + kOutputSlack;
        const std::size_t start = out->size();
        out->resize(start + room);
        std::size_t taken = 0, delivered = 0;
        const soxr_error_t error = soxr_process(soxr_, mono, count, flushing ? nullptr : &taken,
                                                out->data() + start, room, &delivered);
        out->resize(start + delivered);
        if (error)
            return Fail(error);
        if (flushing) {
            if (delivered == 0)
                return outcome_;
            continue;
        }
        // Without this check, a converter that neither takes nor delivers would spin this loop
        // forever.
        if (taken == 0 && delivered == 0)
            return Fail("the converter took no samples");
        mono += taken;
        count -= taken;
        if (count == 0)
            return outcome_;
    }
}

MonoResampler::Outcome MonoResampler::Finish(std::vector<float>* out) {
    // A pass-through resampler holds nothing to drain, and a failed one must not be called again.
    if (outcome_ != Outcome::kOk || !soxr_)
        return outcome_;
    return Convert(nullptr, 0, out);
}

}  // namespace pulsegrid
