// Chooses the beat period from a whole-file periodicity function. The highest peak
// is not always the beat: eighth notes, half bars and bars repeat as well. First,
// among the periods that repeat above chance themselves, the one that best explains
// the periodicity at itself and at two and four times itself is taken, weighted by
// how common such a tempo is (a log-normal prior near 90 BPM, below the common
// tempos, as the next steps only move faster). Then the
// metrical level is decided from the evidence at the relatives of that period:
//   - half the period (twice the tempo) wins when it repeats nearly as strongly: a
//     real subdivision (off-beat hi-hats) is clearly weaker than the beat it divides,
//     while a fast beat heard at half speed is not;
//   - two fifths of the period wins on the same terms: the beat of 5/4 where the
//     first choice took half its bar;
//   - two thirds of the period (three halves the tempo) wins when it shows clearly
//     at all, which it does not in duple time: the beats of 3/4 and the quarter notes
//     of 6/8, where a duple comb would settle on a half bar.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace pulsegrid {

struct TempoChoice {
    double bpm = 0;
    double lag = 0;       // the beat period in frames
    double salience = 0;  // periodicity at the chosen period, at most 1
};

// `periodicity` is indexed by lag in frames at `frameRate` frames per second, 1 at
// lag 0, measured over `frames` envelope frames. Nothing when the periodicity at the
// chosen period does not stand out of what chance gives over that many frames (white
// noise, a drone).
std::optional<TempoChoice> ChooseTempo(const std::vector<double>& periodicity, double frameRate,
                                       std::size_t frames);

// The periodicity at a fractional lag: the largest value within 2 % of it, so that a
// slightly swung or drifting pulse still counts in full; 0 beyond the known lags.
double PeriodicityNear(const std::vector<double>& periodicity, double lag);

}  // namespace pulsegrid
