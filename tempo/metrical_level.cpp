#include "tempo/metrical_level.h"

#include <algorithm>
#include <cmath>

namespace pulsegrid {

namespace {

constexpr double kMinBpm = 30.0;
constexpr double kMaxBpm = 300.0;
constexpr double kGridStep = 1.005;  // tempo grid, 0.5 % apart
// The prior of the first choice: log2(bpm / 120) is normal around this, in octaves.
constexpr double kPriorCentreOctaves = -0.45;  // about 88 BPM
constexpr double kPriorWidthOctaves = 1.0;
// Relative weights of the periodicity at 2 and 4 times the period in the first choice.
constexpr double kDoubleWeight = 0.5;
constexpr double kQuadrupleWeight = 0.25;
// Twice (or five halves) the tempo wins when half (or two fifths) of the period
// repeats at least this strongly relative to the period.
constexpr double kFasterRatio = 0.85;
// Three halves the tempo wins when two thirds of the period repeat at least this
// strongly relative to the period.
constexpr double kTripleRatio = 0.45;
// No level change leads above this tempo.
constexpr double kMaxLevelBpm = 200.0;
// The autocorrelation of an envelope without a pulse scatters around 0 with a
// standard deviation of about 1 / sqrt(frames); the best of a few hundred lags then
// reaches about three of them. A pulse must reach this many.
constexpr double kChanceDeviations = 4.5;
// A weak third of the period is no evidence of triple time, however weak the period.
constexpr double kMinTripleEvidence = 0.03;
constexpr double kNearTolerance = 0.02;
constexpr int kNearSteps = 4;  // points each side within the tolerance

double At(const std::vector<double>& p, double lag) {
    if (lag < 0)
        return 0;
    const auto i = static_cast<std::size_t>(lag);
    if (i + 1 >= p.size())
        return 0;
    const double f = lag - static_cast<double>(i);
    return p[i] * (1 - f) + p[i + 1] * f;
}

// The lag of the highest point of `p` within the tolerance of `lag`, refined by a
// parabola through it and its neighbours.
double RefineLag(const std::vector<double>& p, double lag) {
    const auto lo = static_cast<std::size_t>(std::max(1.0, std::floor(lag * (1 - kNearTolerance))));
    const auto hi =
        std::min(p.size() - 2, static_cast<std::size_t>(std::ceil(lag * (1 + kNearTolerance))));
    if (lo > hi)
        return lag;
    std::size_t best = lo;
    for (std::size_t i = lo; i <= hi; ++i) {
        if (p[i] > p[best])
            best = i;
    }
    const double a = p[best - 1], b = p[best], c = p[best + 1];
    const double denominator = a - 2 * b + c;
    const double shift = denominator < 0 ? 0.5 * (a - c) / denominator : 0.0;
    return static_cast<double>(best) + std::clamp(shift, -0.5, 0.5);
}

}  // namespace

double PeriodicityNear(const std::vector<double>& periodicity, double lag) {
    double best = At(periodicity, lag);
    for (int k = 1; k <= kNearSteps; ++k) {
        const double d = kNearTolerance * k / kNearSteps;
        best = std::max({best, At(periodicity, lag * (1 - d)), At(periodicity, lag * (1 + d))});
    }
    return best;
}

std::optional<TempoChoice> ChooseTempo(const std::vector<double>& periodicity, double frameRate,
                                       std::size_t frames) {
    if (periodicity.size() < 4 || !(frameRate > 0) || frames == 0)
        return std::nullopt;
    const std::vector<double>& p = periodicity;
    const double beatFrames = 60.0 * frameRate;  // lag = beatFrames / bpm

    // A beat period must repeat itself: one that does not stand out of chance is no
    // candidate, however strongly its double (a bar, two beats) repeats, nor is it
    // where a level step below leads. Otherwise the prior could pull the choice to a
    // period where nothing happens, and a step from a faint but real beat could end
    // in "no pulse".
    const double chance = kChanceDeviations / std::sqrt(static_cast<double>(frames));
    double bestScore = -1e300;
    double bpm = 0;
    for (double t = kMinBpm; t <= kMaxBpm; t *= kGridStep) {
        const double lag = beatFrames / t;
        if (PeriodicityNear(p, lag) < chance)
            continue;
        const double comb = PeriodicityNear(p, lag) + kDoubleWeight * PeriodicityNear(p, 2 * lag) +
                            kQuadrupleWeight * PeriodicityNear(p, 4 * lag);
        const double octaves = (std::log2(t / 120.0) - kPriorCentreOctaves) / kPriorWidthOctaves;
        const double score = comb - 0.5 * octaves * octaves;
        if (score > bestScore) {
            bestScore = score;
            bpm = t;
        }
    }

    if (bpm == 0)
        return std::nullopt;
    // Duple level: a fast beat heard at half speed moves up, at most to 8 times.
    for (int step = 0; step < 3 && 2 * bpm <= kMaxLevelBpm; ++step) {
        const double lag = beatFrames / bpm;
        const double half = PeriodicityNear(p, lag / 2);
        if (half < kFasterRatio * PeriodicityNear(p, lag) || half < chance)
            break;
        bpm *= 2;
    }
    // Quintuple level: two and a half beats is half a bar of 5/4, which the duple
    // comb above favours, as its bar repeats strongly at twice that. Nothing in duple
    // or triple time repeats at two fifths of a period it would choose.
    if (2.5 * bpm <= kMaxLevelBpm) {
        const double lag = beatFrames / bpm;
        const double twoFifths = PeriodicityNear(p, 2 * lag / 5);
        if (twoFifths >= kFasterRatio * PeriodicityNear(p, lag) && twoFifths >= chance)
            bpm *= 2.5;
    }
    // Triple level.
    if (1.5 * bpm <= kMaxLevelBpm) {
        const double lag = beatFrames / bpm;
        const double twoThirds = PeriodicityNear(p, 2 * lag / 3);
        if (twoThirds >= kMinTripleEvidence &&
            twoThirds >= kTripleRatio * PeriodicityNear(p, lag) && twoThirds >= chance)
            bpm *= 1.5;
    }

    const double lag = RefineLag(p, beatFrames / bpm);
    const double salience = PeriodicityNear(p, lag);
    if (!(salience >= chance))
        return std::nullopt;
    return TempoChoice{beatFrames / lag, lag, salience};
}

}  // namespace pulsegrid
