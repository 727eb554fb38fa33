// Beat times for a known tempo, by dynamic programming over the onset envelope: each
// frame's best score is its own onset strength plus the best score of an earlier
// beat, less a penalty that grows with the squared log ratio of the gap to the beat
// period. The chain of beats with the best final score is traced back. One pass
// forward and one back, so the beats follow small drifts of the tempo and lock to
// the onsets rather than to a fixed grid.
#pragma once

#include <cstddef>
#include <vector>

namespace pulsegrid {

// Frame indexes of the beats in `onset` for a beat period of `period` frames
// (> 1); empty when the envelope is shorter than two periods or has no onsets.
std::vector<std::size_t> TrackBeats(const std::vector<float>& onset, double period);

}  // namespace pulsegrid
