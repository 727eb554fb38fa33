// The onset strength of a PCM stream: how much new sound starts in each short frame.
// The stream is mixed to mono and reduced to about 11 kHz, cut into overlapping
// Hann-windowed frames about 5.8 ms apart, and each frame's spectrum is summed into
// bands a sixth of an octave wide (single bins at the low end); the strength is the
// mean rise of the bands' log-compressed magnitudes over the last few frames.
// Log compression makes a rise count by its ratio, so a quiet hi-hat and a loud kick
// both mark their beats. The treble above the bands (cymbals, hi-hats) is measured
// apart at the stream's own rate: it marks how the beat is divided.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tempo/power_spectrum.h"

namespace pulsegrid {

struct OnsetFrame {
    float strength = 0;  // mean rise of the bands' log magnitudes
    float treble = 0;    // rise of the log magnitude above the bands (cymbals, hi-hats)
};

class OnsetEnvelope {
public:
    // `sampleRate` and `channels` must be positive.
    OnsetEnvelope(int sampleRate, int channels);

    // Frames per second of the envelope (about 172).
    double frameRate() const { return frameRate_; }

    // Takes `frames` sample frames of interleaved 16-bit PCM and appends one value
    // per completed envelope frame to `out`.
    void Feed(const int16_t* pcm, std::size_t frames, std::vector<OnsetFrame>& out);
    // The same for interleaved float samples on the scale -1 to 1.
    void Feed(const float* samples, std::size_t frames, std::vector<OnsetFrame>& out);

    // Seconds from the start of the stream to where the onsets of envelope frame
    // `frame` (counted from 0; fractions lie between frames) lie.
    double FrameTime(double frame) const;

    // The largest absolute sample value fed so far, 0 to 32768.
    int peak() const { return static_cast<int>(peak_); }

private:
    // One input frame: the sum of its channels and its largest absolute sample, on the
    // 16-bit scale.
    void PushFrame(float sum, float peak, std::vector<OnsetFrame>& out);
    void PushSample(float sample, std::vector<OnsetFrame>& out);
    void CompleteFrame(std::vector<OnsetFrame>& out);

    int channels_;
    int decimation_;           // input frames summed into one analysis sample
    float perChannel_;         // 1 / channels
    float perAnalysisSample_;  // 1 / (channels * decimation)
    double analysisRate_;
    double frameRate_;
    std::size_t hop_;
    float peak_ = 0;

    float pending_ = 0;  // sum of the samples of the analysis sample being made
    int pendingCount_ = 0;

    std::vector<float> ring_;  // the last window of analysis samples
    std::size_t ringPos_ = 0;
    std::size_t sinceFrame_ = 0;
    std::size_t filled_ = 0;

    std::vector<float> window_;
    std::vector<float> frame_;
    std::vector<float> power_;
    PowerSpectrum spectrum_;
    std::vector<std::size_t> bandStart_;  // band b covers bins [bandStart_[b], bandStart_[b+1])
    // Frames back that a rise is measured from, and the ring of the bands' log
    // magnitudes over the last frames.
    static constexpr std::size_t kRiseLag = 2;
    static constexpr std::size_t kLevelRing = kRiseLag + 1;
    std::vector<float> levels_;  // kLevelRing frames of one value per band
    std::size_t levelPos_ = 0;   // the ring slot of the current frame
    std::size_t framesSeen_ = 0;
    float monoPrevious_[2] = {0, 0};  // the last two input frames, mixed
    float trebleSum_ = 0;             // squared second differences since the last frame
    std::size_t trebleCount_ = 0;
    float trebleLevels_[kLevelRing] = {};
};

}  // namespace pulsegrid
