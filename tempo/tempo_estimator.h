// A whole-file tempo estimate from PCM fed buffer by buffer: the tempo in BPM with a
// confidence, and the beat times. Works at the stream's own sample rate and channel
// count; memory stays bounded however long the stream is (the beat times cover its
// first two hours, the tempo all of it).
//
//   TempoEstimator estimator(rate, channels);
//   while (...) estimator.Feed(pcm, frames);
//   TempoEstimate estimate = estimator.Finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tempo/beat_profile.h"
#include "tempo/onset_envelope.h"
#include "tempo/tempogram.h"

namespace pulsegrid {

// The short name of this estimator where a detector is chosen by name.
inline constexpr const char* kTempogramDetectorName = "tempogram";

enum class TempoOutcome {
    kTempo,     // a tempo was found
    kTooShort,  // less than about four seconds of audio
    kSilence,   // nothing louder than the faintest dither
    kNoPulse,   // sound, but no repeating pulse in it (a steady tone, noise)
};

// What an outcome means, for messages: "tempo found", "too short to measure",
// "silence", "no steady pulse".
const char* TempoOutcomeText(TempoOutcome outcome);

struct TempoEstimate {
    TempoOutcome outcome = TempoOutcome::kTooShort;
    double bpm = 0;             // 0 unless outcome is kTempo
    double confidence = 0;      // 0 to 1: how clearly and how steadily the pulse shows
    std::vector<double> beats;  // seconds from the start of the stream
    // The bars: beats to a bar, and the index in `beats` of the first beat that
    // begins one (the beats before it are a pickup).
    int beatsPerBar = 4;
    std::size_t firstDownbeat = 0;
};

class TempoEstimator {
public:
    // `sampleRate` and `channels` must be positive (std::invalid_argument otherwise).
    TempoEstimator(int sampleRate, int channels);

    // Interleaved 16-bit PCM, `frames` sample frames of `channels` values.
    void Feed(const int16_t* pcm, std::size_t frames);
    // Interleaved float samples on the scale -1 to 1.
    void Feed(const float* samples, std::size_t frames);

    // The estimate for everything fed; call once, after the last Feed.
    TempoEstimate Finish();

    // The whole-file periodicity behind the estimate (index = lag in envelope frames)
    // and the envelope's frame rate, for analysis tools. Valid after Finish.
    const std::vector<double>& periodicity() const { return periodicity_; }
    double frameRate() const { return envelope_.frameRate(); }
    // How the onsets fall inside the pulse the beats were tracked at. Valid after Finish.
    const BeatProfile& beatProfile() const { return profile_; }

private:
    void Take();  // stores the frames of the latest Feed

    OnsetEnvelope envelope_;
    Tempogram tempogram_;
    std::vector<OnsetFrame> fresh_;  // frames of the current Feed
    std::vector<float> strength_;    // stored envelope, for the beat tracker
    std::vector<float> treble_;      // its treble part, for the subdivision of the beat
    std::size_t maxStored_;
    std::vector<double> periodicity_;
    BeatProfile profile_{};
};

}  // namespace pulsegrid
