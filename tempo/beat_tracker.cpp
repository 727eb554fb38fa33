#include "tempo/beat_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pulsegrid {

namespace {

// Weight of the gap penalty against onset strength (in units of the envelope's
// standard deviation): high enough to keep the beat through quiet bars, low enough
// to follow a drifting tempo.
constexpr double kTightness = 100.0;

}  // namespace

std::vector<std::size_t> TrackBeats(const std::vector<float>& onset, double period) {
    const std::size_t n = onset.size();
    if (!(period > 1.0) || static_cast<double>(n) < 2 * period)
        return {};
    double mean = 0;
    for (float v : onset)
        mean += v;
    mean /= static_cast<double>(n);
    double var = 0;
    for (float v : onset)
        var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / static_cast<double>(n));
    if (!(sd > 0))
        return {};

    // Gaps considered: half to twice the period, with their penalties.
    const auto minGap = static_cast<std::size_t>(std::max(1.0, std::round(period / 2)));
    const auto maxGap = static_cast<std::size_t>(std::round(period * 2));
    std::vector<double> penalty(maxGap + 1, 0.0);
    for (std::size_t g = minGap; g <= maxGap; ++g) {
        const double r = std::log(static_cast<double>(g) / period);
        penalty[g] = -kTightness * r * r;
    }

    std::vector<double> score(n);
    std::vector<std::ptrdiff_t> from(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const double local = (onset[i] - mean) / sd;
        double best = -std::numeric_limits<double>::infinity();
        std::ptrdiff_t bestFrom = -1;
        if (i >= minGap) {
            const std::size_t lo = i >= maxGap ? i - maxGap : 0;
            for (std::size_t j = lo; j + minGap <= i; ++j) {
                const double s = score[j] + penalty[i - j];
                if (s > best) {
                    best = s;
                    bestFrom = static_cast<std::ptrdiff_t>(j);
                }
            }
        }
        // A chain may start anywhere in the first period (nothing before it).
        if (bestFrom < 0 || (best < 0 && static_cast<double>(i) < period)) {
            best = 0;
            bestFrom = -1;
        }
        score[i] = local + best;
        from[i] = bestFrom;
    }

    // The last beat: the best score within the final period.
    std::size_t last = n - static_cast<std::size_t>(period);
    for (std::size_t i = last; i < n; ++i) {
        if (score[i] > score[last])
            last = i;
    }
    std::vector<std::size_t> beats;
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(last); i >= 0; i = from[i])
        beats.push_back(static_cast<std::size_t>(i));
    std::reverse(beats.begin(), beats.end());
    return beats;
}

}  // namespace pulsegrid
