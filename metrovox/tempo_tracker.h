// Turns per-frame analysis into the reported tempo, confidence and beat clock: six
// onset channels vote every half second of stream, a tempo is adopted when the same
// winner persists, and the beat grid follows an onset of the winning chain. With the
// fallback on and low confidence, the most regular band's bar comb supplies the tempo.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "metrovox/bar_comb.h"
#include "metrovox/onset_channel.h"

namespace metrovox {

// How a tracker is set up; the defaults are those of every detector the library makes.
struct TempoTrackerOptions {
    int highestBin = 5;  // one onset channel per power-spectrum bin 0 to highestBin
    int history = 100;   // each channel keeps history + 1 onset times
    int lowerBpm = 80;   // tempo bounds of the channels and combs
    int upperBpm = 190;
    float threshold = 0.9f;  // the channels' onset threshold
    bool adaptive = true;    // the channels adapt their threshold
    bool fallback = false;   // the bar combs stand in when confidence is low
};

class TempoTracker {
public:
    static constexpr int kMaxChannels = 10;

    // Creates highestBin + 1 channels (at most kMaxChannels) and 16 bar combs. Throws
    // std::bad_alloc when memory runs out.
    explicit TempoTracker(const TempoTrackerOptions& options = {});

    // Once per frame: power spectrum (bins 0 to channel count - 1 are read), frame time
    // t (ms), the frame's band energies and their count.
    void Update(const float* power, double t, const float* bands, int bandCount);

    // Runs one vote among the channels at time t (normally every 500 ms from Update).
    void Consensus(double t);

    void Reset();

    // Applies the bounds to every channel and comb. Allocates; throws std::bad_alloc
    // and changes nothing when memory runs out.
    void SetBounds(int lower, int upper);
    // On only for exactly 1.0. Returns the new state.
    bool SetFallback(double value);

    float tempo() const { return tempo_; }
    float confidence() const { return confidence_; }
    int beatIndex() const { return beatIndex_; }
    double lastBeatTime() const { return lastBeatTime_; }
    bool fallback() const { return fallback_; }
    // The bounds last applied (the channels hold them as floats).
    int lowerBound() const { return lower_; }
    int upperBound() const { return upper_; }
    double anchor() const { return anchor_; }

    int channelCount() const { return static_cast<int>(channels_.size()); }
    OnsetChannel& channel(int c) { return *channels_[c]; }
    int combCount() const { return static_cast<int>(combs_.size()); }
    BarComb& comb(int b) { return *combs_[b]; }
    int votes(int c) const { return votes_[c]; }

private:
    std::vector<std::unique_ptr<OnsetChannel>> channels_;
    std::vector<std::unique_ptr<BarComb>> combs_;
    float previousWinnerTempo_ = 0.0f;
    double anchor_ = 0.0;
    double gridTime_ = 0.0;
    std::array<OnsetCandidate, kMaxChannels> candidates_{};
    std::vector<int> votes_;
    double lastFrameTime_ = 0.0;
    double lastVoteTime_ = 0.0;
    bool fallback_ = false;
    float tempo_ = 0.0f;
    float confidence_ = 0.0f;
    int beatIndex_ = 0;
    double lastBeatTime_ = 0.0;
    int lower_;
    int upper_;
};

}  // namespace metrovox
