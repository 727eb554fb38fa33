// How periodic one band's energy envelope is over a bar of four beats: the band energy
// on a grid of 12 ms cells over a 30 s window, and for every candidate bar length the
// sum of absolute differences between each cell and the cell one bar earlier.
#pragma once

#include <cstdint>
#include <vector>

namespace metrovox {

class BarComb {
public:
    BarComb(int lower, int upper, double windowSeconds, int cellMs);

    // Bounds in BPM; the lower one is raised to 90. Rebuilds the sums (allocates), so
    // never call it while samples are fed. Leaves the comb as it was if allocation fails.
    void SetBounds(int lower, int upper);
    // The same with sums already allocated: `sums` must have LagCount(lower, upper)
    // entries. Cannot fail.
    void SetBounds(int lower, int upper, std::vector<int32_t>&& sums) noexcept;
    // Number of lags searched with these bounds (0 when the range is empty).
    int LagCount(int lower, int upper) const;

    // Once per frame with the frame time t (ms) and the band energy v (0 to 1).
    void Update(double t, double v);

    // The tracker's reset: level, tempo and cells to 0; window position, sums, minima
    // and score stay.
    void ResetResult();

    int score() const { return score_; }
    float tempo() const { return tempo_; }
    double level() const { return level_; }
    int shortestLag() const { return shortestLag_; }
    int longestLag() const { return longestLag_; }
    int lowerBound() const { return lower_; }
    int upperBound() const { return upper_; }
    int writeIndex() const { return writeIndex_; }
    int minimum() const { return minimum_; }
    int cellCount() const { return static_cast<int>(cells_.size()); }
    // Sum for lag `shortestLag() + position`.
    const std::vector<int32_t>& sums() const { return sums_; }

private:
    struct Lags {
        int lower;
        int shortest;
        int longest;
    };
    Lags LagsFor(int lower, int upper) const;

    double windowStart_ = 0.0;
    int writeIndex_ = -1;
    int lower_ = 90;
    int upper_ = 0;
    int cellMs_;
    std::vector<int32_t> sums_;
    int minimum_ = -1;
    double mean_ = 0.0;
    double windowTempo_ = 0.0;
    int shortestLag_ = 0;
    int longestLag_ = -1;
    std::vector<int16_t> cells_;
    int score_ = -1;
    double level_ = 0.0;
    float tempo_ = 0.0f;
};

}  // namespace metrovox
