#include "tempo/tempo_estimator.h"

#include <algorithm>
#include <stdexcept>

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
    for (const OnsetFrame& f : fresh_) {
        tempogram_.Add(f.strength);
        if (strength_.size() < maxStored_)
            strength_.push_back(f.strength);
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
    for (std::size_t frame : TrackBeats(strength_, choice->lag))
        estimate.beats.push_back(envelope_.FrameTime(frame));
    return estimate;
}

}  // namespace pulsegrid
