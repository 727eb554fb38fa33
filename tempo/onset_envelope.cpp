#include "tempo/onset_envelope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace pulsegrid {

namespace {

constexpr double kAnalysisRate = 11025.0;  // the stream is reduced to about this rate
constexpr std::size_t kWindow = 256;       // about 23 ms at the analysis rate
constexpr double kTargetFrameRate = 172.0;
constexpr double kBandsPerOctave = 6.0;
// log(1 + kCompression * magnitude), magnitude 1 for a full-scale sine: sounds 40 dB
// below full scale still rise by a useful amount, and silence stays at 0.
constexpr float kCompression = 100.0f;
constexpr double kFullScale = 32768.0;

}  // namespace

OnsetEnvelope::OnsetEnvelope(int sampleRate, int channels)
    : channels_(channels),
      decimation_(std::max(1, static_cast<int>(std::lround(sampleRate / kAnalysisRate)))),
      spectrum_(kWindow) {
    perChannel_ = 1.0f / static_cast<float>(channels_);
    perAnalysisSample_ = 1.0f / static_cast<float>(channels_ * decimation_);
    analysisRate_ = static_cast<double>(sampleRate) / decimation_;
    const double analysisRate = analysisRate_;
    hop_ = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::lround(analysisRate / kTargetFrameRate)));
    frameRate_ = analysisRate / static_cast<double>(hop_);

    ring_.assign(kWindow, 0.0f);
    frame_.resize(kWindow);
    power_.resize(kWindow / 2 + 1);
    window_.resize(kWindow);
    // Scaled so that a full-scale sine reads about 1 in its bin: the Hann window's
    // coherent gain is 1/2, and a real sine splits into two bins of N/2 each.
    const float scale = 1.0f / 32768.0f / (kWindow / 4.0f);
    for (std::size_t i = 0; i < kWindow; ++i) {
        window_[i] =
            scale * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kWindow));
    }

    const double widen = std::pow(2.0, 1.0 / kBandsPerOctave) - 1.0;
    for (std::size_t start = 1; start <= kWindow / 2;) {
        bandStart_.push_back(start);
        start += std::max<std::size_t>(1, static_cast<std::size_t>(start * widen));
    }
    bandStart_.push_back(kWindow / 2 + 1);
    levels_.assign(kLevelRing * (bandStart_.size() - 1), 0.0f);
}

double OnsetEnvelope::FrameTime(double frame) const {
    // A sound shows as a rise in the frame whose window it has entered by about a
    // quarter window.
    const double end = (frame + 1) * static_cast<double>(hop_);
    return std::max(0.0, (end - kWindow / 4.0) / analysisRate_);
}

void OnsetEnvelope::Feed(const int16_t* pcm, std::size_t frames, std::vector<OnsetFrame>& out) {
    for (std::size_t f = 0; f < frames; ++f) {
        const int16_t* in = pcm + f * channels_;
        int sum = 0;
        int peak = 0;
        for (int c = 0; c < channels_; ++c) {
            sum += in[c];
            peak = std::max(peak, std::abs(static_cast<int>(in[c])));
        }
        PushFrame(static_cast<float>(sum), static_cast<float>(peak), out);
    }
}

void OnsetEnvelope::Feed(const float* samples, std::size_t frames, std::vector<OnsetFrame>& out) {
    constexpr float kScale = 32768.0f;
    const float limit = static_cast<float>(channels_);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* in = samples + f * channels_;
        float sum = in[0];
        float peak = std::abs(in[0]);
        for (int c = 1; c < channels_; ++c) {
            sum += in[c];
            peak = std::max(peak, std::abs(in[c]));
        }
        // Samples beyond full scale are clipped, ones that are not numbers are silence:
        // either would otherwise spread through every later value.
        if (!std::isfinite(sum) || !std::isfinite(peak)) {
            sum = 0;
            peak = 0;
        }
        PushFrame(std::clamp(sum, -limit, limit) * kScale, std::min(peak, 1.0f) * kScale, out);
    }
}

void OnsetEnvelope::PushFrame(float sum, float peak, std::vector<OnsetFrame>& out) {
    peak_ = std::max(peak_, peak);
    pending_ += sum;
    // The treble: the second difference of the mix at the stream's own rate, which
    // passes little below a few kilohertz.
    const float mono = sum * perChannel_;
    const float curve = mono - 2.0f * monoPrevious_[0] + monoPrevious_[1];
    monoPrevious_[1] = monoPrevious_[0];
    monoPrevious_[0] = mono;
    trebleSum_ += curve * curve;
    ++trebleCount_;
    if (++pendingCount_ == decimation_) {
        PushSample(pending_ * perAnalysisSample_, out);
        pending_ = 0;
        pendingCount_ = 0;
    }
}

void OnsetEnvelope::PushSample(float sample, std::vector<OnsetFrame>& out) {
    ring_[ringPos_] = sample;
    ringPos_ = (ringPos_ + 1) % kWindow;
    if (filled_ < kWindow)
        ++filled_;
    if (++sinceFrame_ >= hop_) {
        sinceFrame_ = 0;
        CompleteFrame(out);
    }
}

void OnsetEnvelope::CompleteFrame(std::vector<OnsetFrame>& out) {
    // The oldest sample sits at ringPos_.
    for (std::size_t i = 0; i < kWindow; ++i)
        frame_[i] = ring_[(ringPos_ + i) % kWindow] * window_[i];
    spectrum_.Compute(frame_.data(), power_.data());

    OnsetFrame onset;
    const std::size_t bands = bandStart_.size() - 1;
    float* level = &levels_[levelPos_ * bands];
    for (std::size_t b = 0; b < bands; ++b) {
        float sum = 0;
        for (std::size_t k = bandStart_[b]; k < bandStart_[b + 1]; ++k)
            sum += power_[k];
        const float mean = sum / static_cast<float>(bandStart_[b + 1] - bandStart_[b]);
        level[b] = std::log1p(kCompression * std::sqrt(mean));
    }
    // The rise is taken against the loudest neighbouring band kRiseLag frames back:
    // a held note whose partials beat or wobble in pitch moves between neighbouring
    // bands and up and down from frame to frame, which a plain difference counts as
    // onsets; a new note rises above all of it.
    if (framesSeen_ >= kRiseLag) {
        const std::size_t then = (levelPos_ + kLevelRing - kRiseLag) % kLevelRing;
        const float* past = &levels_[then * bands];
        for (std::size_t b = 0; b < bands; ++b) {
            float reference = past[b];
            if (b > 0)
                reference = std::max(reference, past[b - 1]);
            if (b + 1 < bands)
                reference = std::max(reference, past[b + 1]);
            onset.strength += std::max(0.0f, level[b] - reference);
        }
        onset.strength /= static_cast<float>(bands);
    }
    // The treble's rise, the same way: cymbals and hi-hats, which mark the eighths and
    // sixteenths, sound mostly above what the bands cover.
    const double trebleRms =
        std::sqrt(static_cast<double>(trebleSum_) / std::max<std::size_t>(1, trebleCount_));
    trebleLevels_[levelPos_] =
        std::log1p(kCompression * static_cast<float>(trebleRms / kFullScale));
    trebleSum_ = 0;
    trebleCount_ = 0;
    if (framesSeen_ >= kRiseLag) {
        const std::size_t then = (levelPos_ + kLevelRing - kRiseLag) % kLevelRing;
        onset.treble = std::max(0.0f, trebleLevels_[levelPos_] - trebleLevels_[then]);
    }
    levelPos_ = (levelPos_ + 1) % kLevelRing;
    ++framesSeen_;
    out.push_back(onset);
}

}  // namespace pulsegrid
