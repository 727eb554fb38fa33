#include "tempo/bar_meter.h"

#include <algorithm>
#include <array>

namespace pulsegrid {

namespace {

// The bar lengths told apart, in beats; four when none stands out.
constexpr std::array<int, 3> kBarLengths = {3, 4, 5};
constexpr int kDefaultBeatsPerBar = 4;
// Another bar length than four must correlate better than four by this much (the
// accents' autocorrelation, 1 at lag 0): common time is far the most common.
constexpr double kMargin = 0.05;
// Bars needed before the accents are trusted.
constexpr std::size_t kMinBars = 4;

double Correlation(const std::vector<double>& a, std::size_t lag) {
    double sum = 0, energy = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        energy += a[i] * a[i];
        if (i >= lag)
            sum += a[i] * a[i - lag];
    }
    // Per pair, so that longer lags (fewer pairs) are not at a disadvantage.
    const double pairs = static_cast<double>(a.size() - lag);
    return energy > 0 ? sum / pairs / (energy / static_cast<double>(a.size())) : 0.0;
}

}  // namespace

BarMeter MeasureBarMeter(const std::vector<float>& accents) {
    BarMeter meter;
    if (accents.size() < kMinBars * kBarLengths.back())
        return meter;
    double mean = 0;
    for (float a : accents)
        mean += a;
    mean /= static_cast<double>(accents.size());
    std::vector<double> centred;
    centred.reserve(accents.size());
    for (float a : accents)
        centred.push_back(a - mean);

    double best = Correlation(centred, kDefaultBeatsPerBar) + kMargin;
    for (int length : kBarLengths) {
        const double c = Correlation(centred, static_cast<std::size_t>(length));
        if (length != kDefaultBeatsPerBar && c > best) {
            best = c;
            meter.beatsPerBar = length;
        }
    }
    // The downbeat: the place in the bar with the strongest mean accent.
    const auto length = static_cast<std::size_t>(meter.beatsPerBar);
    std::vector<double> sum(length, 0.0);
    for (std::size_t i = 0; i < accents.size(); ++i)
        sum[i % length] += accents[i];
    meter.firstDownbeat =
        static_cast<std::size_t>(std::max_element(sum.begin(), sum.end()) - sum.begin());
    return meter;
}

std::vector<float> BeatAccents(const std::vector<float>& onset,
                               const std::vector<std::size_t>& beats, std::size_t reach) {
    std::vector<float> accents;
    accents.reserve(beats.size());
    for (std::size_t beat : beats) {
        const std::size_t lo = beat > reach ? beat - reach : 0;
        const std::size_t hi = std::min(onset.size(), beat + reach + 1);
        float strongest = 0;
        for (std::size_t f = lo; f < hi; ++f)
            strongest = std::max(strongest, onset[f]);
        accents.push_back(strongest);
    }
    return accents;
}

}  // namespace pulsegrid
