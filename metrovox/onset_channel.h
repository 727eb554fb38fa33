// One low-frequency spectrum bin watched for onsets; the onset times feed an
// interval-chain search for the tempo.
#pragma once

#include <vector>

namespace metrovox {

// The peak that a run of frames above the threshold has reached so far. The tracker
// keeps one per channel.
struct OnsetCandidate {
    float value = 0.0f;
    double time = 0.0;
};

class OnsetChannel {
public:
    // The newest onset time is kept and `historyArgument` before it (at least 5).
    OnsetChannel(int lower, int upper, int historyArgument, float threshold, bool adaptive);

    // Clears tempo, anchor, timers, averages, score and history; keeps the threshold,
    // weight, bounds and adaptive flag.
    void Reset();
    void SetBounds(int lower, int upper);

    // Once per frame: input value v (a power-spectrum bin) at frame time t (ms).
    void Step(float v, double t, OnsetCandidate& candidate);

    // Records an onset at time t (the oldest is dropped) and searches the history for
    // the best chain of evenly spaced onsets.
    void PushOnset(double t);

    // The tracker's purge of a stale channel: history and score cleared, tempo kept.
    void ClearHistory();

    float tempo() const { return tempo_; }
    double anchor() const { return anchor_; }
    int score() const { return score_; }
    float lowerBound() const { return lower_; }
    float upperBound() const { return upper_; }
    double newestOnset() const { return history_.back(); }
    float threshold() const { return threshold_; }
    float weight() const { return weight_; }
    const std::vector<double>& history() const { return history_; }

private:
    void AnalyseChains();

    float tempo_ = 0.0f;
    double anchor_ = 0.0;
    float upper_;
    float lower_;
    double lastAdaptation_ = 0.0;
    double lastCrossing_ = 0.0;
    float threshold_;
    bool adaptive_;
    float weight_ = 0.6f;
    float slowAverage_ = 0.0f;
    float peakFollower_ = 0.0f;
    int score_ = 0;
    std::vector<double> history_;  // oldest first; unfilled slots hold 0
};

}  // namespace metrovox
