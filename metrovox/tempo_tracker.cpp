/*
 * Combines the onset channels and bar combs into one tempo, confidence and beat count. Update
 * steps every channel with its bin and runs Consensus once more than 500 ms have passed since the
 * last vote. With the fallback on, the best comb may stand in when confidence is low, and the
 * combs are fed while confidence stays under 20. A four-beat counter advances at each grid point,
 * and a frame time that does not increase resets everything.
 */
#include "metrovox/tempo_tracker.h"

#include <algorithm>
#include <cmath>

namespace metrovox {

namespace {

constexpr int kCombCount = 16;
constexpr int kFedCombs = 15;  // comb 15 is created and considered but never fed
constexpr double kVoteInterval = 500.0;
constexpr double kBeatGuard = 200.0;
constexpr double kStaleOnset = 30000.0;
// Each bar comb looks back this far, in cells of this length.
constexpr double kCombWindowSeconds = 30.0;
constexpr int kCombCellMs = 12;

}  // namespace

TempoTracker::TempoTracker(const TempoTrackerOptions& options)
    : lower_(options.lowerBpm), upper_(options.upperBpm) {
    // The default highestBin of 5 gives 6 channels; the clamp also keeps every channel index
    // inside candidates_.
    const int count = std::clamp(options.highestBin + 1, 1, kMaxChannels);
    channels_.reserve(count);
    for (int c = 0; c < count; ++c) {
        channels_.push_back(std::make_unique<OnsetChannel>(lower_, upper_, options.history,
                                                           options.threshold, options.adaptive));
    }
    votes_.assign(count, 0);
    combs_.reserve(kCombCount);
    for (int b = 0; b < kCombCount; ++b) {
        combs_.push_back(
            std::make_unique<BarComb>(lower_, upper_, kCombWindowSeconds, kCombCellMs));
    }
    fallback_ = options.fallback;
    Reset();
}

void TempoTracker::Reset() {
    for (auto& c : channels_)
        c->Reset();
    for (auto& b : combs_)
        b->ResetResult();
    previousWinnerTempo_ = 0.0f;
    anchor_ = 0.0;
    gridTime_ = 0.0;
    candidates_.fill(OnsetCandidate{});
    tempo_ = 0.0f;
    confidence_ = 0.0f;
    lastFrameTime_ = 0.0;
    beatIndex_ = 0;
    lastVoteTime_ = 0.0;
    lastBeatTime_ = 0.0;
}

void TempoTracker::SetBounds(int lower, int upper) {
    // Everything that can fail is allocated before anything changes.
    std::vector<std::vector<int32_t>> sums;
    sums.reserve(combs_.size());
    for (const auto& b : combs_) {
        sums.emplace_back(static_cast<size_t>(b->LagCount(lower, upper)), 0);
    }
    for (size_t i = 0; i < combs_.size(); ++i)
        combs_[i]->SetBounds(lower, upper, std::move(sums[i]));
    for (auto& c : channels_)
        c->SetBounds(lower, upper);
    lower_ = lower;
    upper_ = upper;
}

bool TempoTracker::SetFallback(double value) {
    fallback_ = value == 1.0;
    return fallback_;
}

void TempoTracker::Update(const float* power, double t, const float* bands, int bandCount) {
    // An equal time also resets, and so does a first frame at t <= 0.
    if (t <= lastFrameTime_)
        Reset();
    lastFrameTime_ = t;

    const int channels = channelCount();
    for (int c = 0; c < channels; ++c)
        channels_[c]->Step(power[c], t, candidates_[c]);

    if (t - lastVoteTime_ > kVoteInterval) {
        Consensus(t);
        lastVoteTime_ = t;
        if (fallback_) {
            const BarComb* best = nullptr;
            // The lowest positive score wins; on a tie the first comb is kept.
            for (const auto& b : combs_) {
                if (b->score() > 0 && (!best || b->score() < best->score()))
                    best = b.get();
            }
            const float candidate = best ? best->tempo() : 0.0f;
            // Confidence is set to 12, so after Consensus subtracts 0.12 at the next vote the comb
            // can apply again.
            if (confidence_ <= 12.0f && candidate > 0.0f) {
                confidence_ = 12.0f;
                tempo_ = candidate;
            }
        }
    }

    if (tempo_ > 0.0f) {
        const double period = 60000.0 / tempo_;
        // Example: 120 BPM gives a 500 ms period; with the anchor at 1000 and t = 2760, grid is
        // 2500. A beat counts when this grid point is later than the last frame's and 200 ms have
        // passed since the previous beat.
        const double grid = anchor_ + std::trunc((t - anchor_) / period) * period;
        if (t - grid < t - gridTime_ && t - lastBeatTime_ > kBeatGuard) {
            lastBeatTime_ = t;
            beatIndex_ = beatIndex_ + 1;
            if (beatIndex_ == 5)
                beatIndex_ = 1;
        }
        gridTime_ = grid;
    }

    if (fallback_ && confidence_ < 20.0f) {
        // bands must hold at least this many values.
        const int fed = std::min({kFedCombs, bandCount, combCount()});
        for (int b = 0; b < fed; ++b)
            combs_[b]->Update(t, bands[b]);
    }
}

void TempoTracker::Consensus(double t) {
    const int channels = channelCount();
    for (int i = 0; i < channels; ++i) {
        const OnsetChannel& ci = *channels_[i];
        int v = 0;
        // Example: a channel with score 10 and two others at its tempo scoring 7 and 4 gets 10 + 3
        // + 2 = 15 votes; a tempo outside its own bounds gets 0.
        if (ci.lowerBound() < ci.tempo() && ci.tempo() < ci.upperBound()) {
            for (int j = 0; j < channels; ++j) {
                const OnsetChannel& cj = *channels_[j];
                if (std::fabs(cj.tempo() - ci.tempo()) < 0.2f) {
                    v += j == i ? cj.score() : cj.score() / 2;
                }
            }
        }
        votes_[i] = v;
    }

    int best = 0;
    int winner = 0;
    int runnerUp = -1;
    for (int c = 0; c < channels; ++c) {
        OnsetChannel& ch = *channels_[c];
        // The votes are already counted, so a channel cleared here still took part in this vote.
        if (ch.newestOnset() > 0.0 && t - ch.newestOnset() > kStaleOnset)
            ch.ClearHistory();
        if (votes_[c] > best) {
            best = votes_[c];
            winner = c;
            runnerUp = -1;
        } else if (votes_[c] == best) {
            runnerUp = c;
        }
    }

    if (confidence_ > 30.0f) {
        // Confidence decays at every vote and can fall below 0.
        confidence_ -= 0.3f;
    } else {
        confidence_ -= 0.12f;
    }

    const float winnerTempo = channels_[winner]->tempo();
    // Adoption needs the winner's tempo within 1 BPM of the previous vote's winner, so a new tempo
    // takes two votes in a row; a tying channel within 2 BPM is averaged in.
    if (static_cast<float>(best) >= confidence_ &&
        std::fabs(winnerTempo - previousWinnerTempo_) < 1.0f) {
        float adopted = winnerTempo;
        if (runnerUp >= 0) {
            const float other = channels_[runnerUp]->tempo();
            if (std::fabs(winnerTempo - other) < 2.0f)
                adopted = (winnerTempo + other) * 0.5f;
        }
        tempo_ = adopted;
        anchor_ = channels_[winner]->anchor();
        confidence_ = static_cast<float>(best);
    }
    previousWinnerTempo_ = winnerTempo;
    if (confidence_ > 99.0f)
        confidence_ = 99.0f;
}

}  // namespace metrovox
