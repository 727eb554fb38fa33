#include "tempo/beat_profile.h"

#include <algorithm>
#include <cmath>

namespace pulsegrid {

namespace {

// The third-of-a-beat points must stand this many times higher than the half-beat
// point and than the profile's floor (the points off the grid of halves and thirds,
// away from the beat's own onset), and reach this share of the beat's own point.
constexpr double kThirdsOverHalf = 2.0;
constexpr double kThirdsOverFloor = 3.0;
constexpr double kThirdsOfBeat = 0.04;
// The weakest of the notes at every sixth of the beat reaches at least this share of
// the strongest.
constexpr double kSixthsAlike = 0.5;

}  // namespace

BeatProfile MeasureBeatProfile(const std::vector<float>& onset,
                               const std::vector<std::size_t>& beats) {
    BeatProfile profile{};
    std::size_t counted = 0;
    for (std::size_t i = 0; i + 1 < beats.size(); ++i) {
        const double start = static_cast<double>(beats[i]);
        const double length = static_cast<double>(beats[i + 1]) - start;
        if (!(length > 0) || beats[i + 1] >= onset.size())
            continue;
        // Each point takes the strongest frame within half a point of it, so that
        // notes played a little early or late still count.
        const double reach = length / kProfilePoints / 2;
        for (std::size_t k = 0; k < kProfilePoints; ++k) {
            const double at = start + length * static_cast<double>(k) / kProfilePoints;
            const auto lo = static_cast<std::size_t>(std::max(0.0, std::ceil(at - reach)));
            const auto hi = std::min(onset.size() - 1, static_cast<std::size_t>(at + reach));
            float best = 0;
            for (std::size_t f = lo; f <= hi; ++f)
                best = std::max(best, onset[f]);
            profile[k] += best;
        }
        ++counted;
    }
    if (counted == 0)
        return BeatProfile{};
    const double lowest = *std::min_element(profile.begin(), profile.end());
    for (double& v : profile)
        v = (v - lowest) / static_cast<double>(counted);
    return profile;
}

bool DividedInThree(const BeatProfile& profile) {
    const std::size_t third = kProfilePoints / 3;
    const std::size_t half = kProfilePoints / 2;
    const double thirds = std::min(profile[third], profile[2 * third]);
    // The floor: the points between the beat, its half and its thirds, leaving out the
    // beat's next neighbours, into which notes played a little early or late smear it.
    // A loud beat thus does not hide even, quieter eighths, and a busy beat full of
    // notes everywhere does not pass for one divided in three.
    double floor = 0;
    std::size_t counted = 0;
    for (std::size_t k = 2; k + 1 < kProfilePoints; ++k) {
        if (k % third != 0 && k != half) {
            floor += profile[k];
            ++counted;
        }
    }
    floor /= static_cast<double>(counted);
    if (thirds > kThirdsOverHalf * profile[half] && thirds > kThirdsOverFloor * floor &&
        thirds > kThirdsOfBeat * profile[0])
        return true;
    // Eighths with sixteenths between them fill every sixth of the beat, its half
    // included, and leave its quarters empty, where the sixteenths of a beat divided
    // in two would fall.
    // They are played alike: a few loud notes among the sixths (a swung figure
    // tracked off its beat) with faint smear at the rest are no such grid.
    const std::size_t sixth = kProfilePoints / 6;
    const std::size_t quarter = kProfilePoints / 4;
    double sixths = profile[sixth];
    double loudestSixth = profile[sixth];
    for (std::size_t k = 2 * sixth; k < kProfilePoints; k += sixth) {
        sixths = std::min(sixths, profile[k]);
        loudestSixth = std::max(loudestSixth, profile[k]);
    }
    const double quarters = std::max(profile[quarter], profile[3 * quarter]);
    return sixths > kThirdsOverFloor * quarters && sixths > kThirdsOfBeat * profile[0] &&
           sixths >= kSixthsAlike * loudestSixth;
}

}  // namespace pulsegrid
