/*
 * Detects onsets in one input series and turns their spacing into a tempo. Step keeps a slow
 * average and a decaying peak follower of the input, may blend them into a new threshold every 100
 * ms, and reports each run of frames above the threshold as one onset at its peak time. PushOnset
 * shifts that time into the fixed history, and AnalyseChains rescans it for the longest chain of
 * near-equal intervals, rewriting tempo, score and anchor on each onset.
 */
#include "metrovox/onset_channel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace metrovox {

namespace {

// However short a history the tracker asks for, a channel keeps at least this many
// onsets before the newest one.
constexpr int kShortestHistory = 5;

// The onset times a channel keeps: its history and the newest onset.
std::size_t OnsetSlots(int history) {
    // For example, a history of 100 keeps 101 times, and a history of 2 keeps 6.
    return static_cast<std::size_t>(std::max(history, kShortestHistory)) + 1;
}

}  // namespace

OnsetChannel::OnsetChannel(int lower, int upper, int historyArgument, float threshold,
                           bool adaptive)
    : upper_(static_cast<float>(upper)),
      lower_(static_cast<float>(lower)),
      threshold_(threshold),
      adaptive_(adaptive),
      history_(OnsetSlots(historyArgument), 0.0) {}

void OnsetChannel::Reset() {
    tempo_ = 0.0f;
    anchor_ = 0.0;
    lastAdaptation_ = 0.0;
    lastCrossing_ = 0.0;
    slowAverage_ = 0.0f;
    peakFollower_ = 0.0f;
    score_ = 0;
    std::fill(history_.begin(), history_.end(), 0.0);
}

void OnsetChannel::SetBounds(int lower, int upper) {
    lower_ = static_cast<float>(lower);
    upper_ = static_cast<float>(upper);
}

void OnsetChannel::ClearHistory() {
    std::fill(history_.begin(), history_.end(), 0.0);
    score_ = 0;
}

void OnsetChannel::Step(float v, double t, OnsetCandidate& candidate) {
    // Slow average with a 1/100 step; the follower below climbs a tenth of the way toward a higher
    // input and loses 0.1% per frame.
    slowAverage_ = (slowAverage_ * 99.0f + v) * 0.01f;
    if (v > peakFollower_) {
        if (v > 2.0f * peakFollower_ && weight_ < 0.6f)
            weight_ = 0.6f;
        peakFollower_ = (peakFollower_ * 9.0f + v) * 0.1f;
    }
    peakFollower_ *= 0.999f;

    if (adaptive_ && t - lastAdaptation_ > 100.0) {
        lastAdaptation_ = t;
        threshold_ = (1.0f - weight_) * slowAverage_ + weight_ * peakFollower_;
        // Without a crossing for a second the weight shrinks 5% per adaptation, pulling the
        // threshold toward the slow average.
        if (t - lastCrossing_ > 1000.0) {
            weight_ *= 0.95f;
        } else {
            weight_ *= 1.0005f;
        }
    }

    if (v > threshold_) {
        lastCrossing_ = t;
        // Example with threshold 0.9: inputs of 1.2 at 10 ms, 1.5 at 21 ms and then 0.5 at 32 ms
        // give one onset at 21 ms.
        if (v >= candidate.value) {
            candidate.value = v;
            candidate.time = t;
        }
    } else if (candidate.value > threshold_) {
        PushOnset(candidate.time);
        candidate.value = 0.0f;
    }
}

void OnsetChannel::PushOnset(double t) {
    std::copy(history_.begin() + 1, history_.end(), history_.begin());
    history_.back() = t;
    AnalyseChains();
}

void OnsetChannel::AnalyseChains() {
    const int n = static_cast<int>(history_.size());
    const double* h = history_.data();
    const double lo = lower_;
    const double hi = upper_;
    // Beat periods in ms. A bound of 0 or below leaves that side open.
    const double pmin = hi > 0.0 ? 60000.0 / hi : std::numeric_limits<double>::infinity();
    // With bounds of 80 and 190 BPM, pmin is about 315.8 ms and pmax is 750 ms.
    const double pmax = lo > 0.0 ? 60000.0 / lo : std::numeric_limits<double>::infinity();

    int bestCount = 0;
    float bestTempo = 0.0f;
    for (int i = 0; i <= n - 6; ++i) {
        // k falls by one for each halved interval and rises for each merged extra onset, so j - i
        // - k counts beats.
        int k = 0;
        double d = h[i + 1] - h[i];
        if (d > pmax) {
            d *= 0.5;  // a missed onset: the interval spans two beats
            k = -1;
        }
        if (!(d > pmin && d < pmax))
            continue;

        int j = i + 1;
        while (j < n - 2) {
            double e = h[j + 1] - h[j];
            if (e > pmax) {
                e *= 0.5;
                if (std::fabs(e - d) > 20.0)
                    break;
                --k;
            }
            if (e - d > 20.0)
                break;
            if (e - d < -20.0) {
                // An extra onset inside a beat: look for a later onset that completes it.
                bool merged = false;
                // Example with d = 500: onsets 200 and 500 ms after h[j] merge into one beat, so j
                // advances by 2 and k rises by 1.
                for (int m = 2;; ++m) {
                    if (j + m >= n - 1)
                        break;
                    const double span = h[j + m] - h[j];
                    if (span > pmax || span - d > 10.0)
                        break;
                    if (span - d >= -20.0) {
                        j += m;
                        k += m - 1;
                        merged = true;
                        break;
                    }
                }
                if (!merged)
                    break;
                continue;
            }
            ++j;
        }

        // Example: intervals of 500, 500, 1000 and 500 ms give j - i = 4 and k = -1, so 5 beats
        // over 2500 ms, or 120 BPM.
        const int beats = (j - i) - k;
        const double span = h[j] - h[i];
        if (beats > bestCount && d > 0.0 && span > 0.0) {
            const double b = beats * 60.0 / (span * 0.001);
            // The first interval's tempo must agree within 10 BPM; the anchor is the onset before
            // the chain's last.
            if (lo <= b && b <= hi && std::fabs(60000.0 / d - b) < 10.0) {
                bestCount = beats;
                bestTempo = static_cast<float>(b);
                anchor_ = h[j - 1];
            }
        }
    }
    tempo_ = bestTempo;
    score_ = bestCount;
}

}  // namespace metrovox
