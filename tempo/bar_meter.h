// Where the bars begin: how many beats a bar has and which beat is the first of one,
// told from how strongly each beat is accented. Music stresses the first beat of a
// bar (the kick, the bass note, the chord change), so the accents repeat with the bar:
// the bar length is the lag at which the beats' accents correlate best, and the
// downbeats are the beats of the strongest place in that cycle.
#pragma once

#include <cstddef>
#include <vector>

namespace pulsegrid {

struct BarMeter {
    int beatsPerBar = 4;
    std::size_t firstDownbeat = 0;  // index of the first beat that begins a bar
};

// The metre of beats whose accents (one value per beat, in order) are `accents`.
// Four beats to the bar, starting at the first beat, when the accents tell nothing.
BarMeter MeasureBarMeter(const std::vector<float>& accents);

// The accent of each beat: the strongest onset within `reach` frames of it.
std::vector<float> BeatAccents(const std::vector<float>& onset,
                               const std::vector<std::size_t>& beats, std::size_t reach);

}  // namespace pulsegrid
