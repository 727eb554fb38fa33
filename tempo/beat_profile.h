// How the onset strength falls inside the beat, averaged over the beats of a track:
// the beat-synchronous profile. It tells the subdivision of the beat, which the
// periodicity alone cannot: three even notes to the beat (compound time, 6/8 and
// 12/8) show at a third and two thirds of the beat, two even ones at a half, and a
// swung pair at two thirds only.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace pulsegrid {

// Points per beat in the profile: a multiple of 2 and of 3.
inline constexpr std::size_t kProfilePoints = 12;

// The mean onset strength at each twelfth of the beat, less the lowest of them.
using BeatProfile = std::array<double, kProfilePoints>;

// The profile of `onset` over the beats at frame indexes `beats` (ascending); all
// zero when there are fewer than two beats.
BeatProfile MeasureBeatProfile(const std::vector<float>& onset,
                               const std::vector<std::size_t>& beats);

// Whether the beat is divided in three: notes at both a third and two thirds of the
// beat, clearly stronger than anything at its half; or notes at every sixth of the
// beat and none at its quarters (eighths and sixteenths of compound time).
bool DividedInThree(const BeatProfile& profile);

}  // namespace pulsegrid
