#include "tempo/tempo_estimator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tempo/bar_meter.h"
#include "tempo/beat_profile.h"
#include "tempo/beat_tracker.h"
#include "tempo/metrical_level.h"

namespace pulsegrid {

namespace {

// Periods up to this long are measured: a bar of 3/4 at 60 BPM, or two beats at 30.
constexpr double kMaxLagSeconds = 4.0;
// The envelope kept for the beat tracker: two hours.
constexpr double kMaxStoredSeconds = 2 * 3600.0;
// Below this peak sample value (of 32768) a stream is silence: about -80 dBFS, the
// level of dither.
constexpr int kSilencePeak = 4;
// Quarter notes per dotted-quarter pulse of compound time, and the fastest tempo
// that the step to quarter notes may give.
constexpr double kCompoundRatio = 1.5;
constexpr double kMaxCompoundBpm = 240.0;
// A beat's accent is the strongest onset this close to it.
constexpr double kAccentReachSeconds = 0.03;

// Half of the confidence is how strongly the whole file repeats at the beat period
// (full marks from a periodicity of 0.5 up), half how steady it is: the share of
// the blocks that repeat at that period at least half as strongly as the whole.
double Confidence(const TempoChoice& choice, const std::vector<std::vector<double>>& blocks) {
    const double strength = std::min(1.0, 2.0 * choice.salience);
    std::size_t steady = 0;
    for (const std::vector<double>& block : blocks) {
        if (PeriodicityNear(block, choice.lag) >= 0.5 * choice.salience)
            ++steady;
    }
    const double steadiness =
        blocks.empty() ? 0.0 : static_cast<double>(steady) / static_cast<double>(blocks.size());
    return 0.5 * strength + 0.5 * steadiness;
}

// Positions at every two thirds of a beat along `beats`, by linear interpolation
// between neighbouring beats.
std::vector<double> EveryOtherThird(const std::vector<double>& beats) {
    if (beats.size() < 2)
        return beats;
    std::vector<double> out;
    const double last = static_cast<double>(beats.size() - 1);
    for (std::size_t k = 0;; ++k) {
        const double position = 2.0 * static_cast<double>(k) / 3.0;  // in beats
        if (position > last + 1e-9)
            break;
        const auto i = std::min(static_cast<std::size_t>(position), beats.size() - 2);
        const double f = position - static_cast<double>(i);
        out.push_back(beats[i] + f * (beats[i + 1] - beats[i]));
    }
    return out;
}

}  // namespace

const char* TempoOutcomeText(TempoOutcome outcome) {
    switch (outcome) {
        case TempoOutcome::kTempo:
            return "tempo found";
        case TempoOutcome::kTooShort:
            return "too short to measure";
        case TempoOutcome::kSilence:
            return "silence";
        case TempoOutcome::kNoPulse:
            return "no steady pulse";
    }
    return "unknown outcome";
}

static OnsetEnvelope MakeEnvelope(int sampleRate, int channels) {
    if (sampleRate <= 0 || channels <= 0)
        throw std::invalid_argument("sample rate and channel count must be positive");
    return OnsetEnvelope(sampleRate, channels);
}

TempoEstimator::TempoEstimator(int sampleRate, int channels)
    : envelope_(MakeEnvelope(sampleRate, channels)),
      tempogram_(envelope_.frameRate(), kMaxLagSeconds),
      maxStored_(static_cast<std::size_t>(envelope_.frameRate() * kMaxStoredSeconds)) {}

void TempoEstimator::Feed(const int16_t* pcm, std::size_t frames) {
    fresh_.clear();
    envelope_.Feed(pcm, frames, fresh_);
    Take();
}

void TempoEstimator::Feed(const float* samples, std::size_t frames) {
    fresh_.clear();
    envelope_.Feed(samples, frames, fresh_);
    Take();
}

void TempoEstimator::Take() {
    for (const OnsetFrame& f : fresh_) {
        tempogram_.Add(f.strength);
        if (strength_.size() < maxStored_) {
            strength_.push_back(f.strength);
            treble_.push_back(f.treble);
        }
    }
}

TempoEstimate TempoEstimator::Finish() {
    tempogram_.Finish();
    periodicity_ = tempogram_.Periodicity();
    TempoEstimate estimate;
    if (envelope_.peak() < kSilencePeak) {
        estimate.outcome = TempoOutcome::kSilence;
        return estimate;
    }
    if (tempogram_.blocksSeen() == 0) {
        estimate.outcome = TempoOutcome::kTooShort;
        return estimate;
    }
    // No block with onsets (a steady tone) leaves the periodicity empty.
    const std::optional<TempoChoice> choice =
        ChooseTempo(periodicity_, frameRate(), tempogram_.countedFrames());
    if (!choice) {
        estimate.outcome = TempoOutcome::kNoPulse;
        return estimate;
    }
    estimate.outcome = TempoOutcome::kTempo;
    estimate.bpm = choice->bpm;
    estimate.confidence = Confidence(*choice, tempogram_.blockPeriodicity());
    const std::vector<std::size_t> tracked = TrackBeats(strength_, choice->lag);
    profile_ = MeasureBeatProfile(treble_, tracked);
    std::vector<double> beats(tracked.begin(), tracked.end());  // in envelope frames
    // In compound time the pulse is the dotted quarter, divided in three eighths; the
    // tempo written (and tagged) counts quarter notes, two eighths, so it is one and
    // a half times the pulse, and its beats fall at every second third of a pulse.
    if (DividedInThree(profile_) && estimate.bpm * kCompoundRatio <= kMaxCompoundBpm) {
        estimate.bpm *= kCompoundRatio;
        beats = EveryOtherThird(beats);
    }
    std::vector<std::size_t> nearest;
    for (double b : beats)
        nearest.push_back(static_cast<std::size_t>(std::lround(b)));
    const auto reach = static_cast<std::size_t>(frameRate() * kAccentReachSeconds);
    const BarMeter meter = MeasureBarMeter(BeatAccents(strength_, nearest, reach));
    estimate.beatsPerBar = meter.beatsPerBar;
    estimate.firstDownbeat = meter.firstDownbeat;
    for (double b : beats)
        estimate.beats.push_back(envelope_.FrameTime(b));
    return estimate;
}

}  // namespace pulsegrid
