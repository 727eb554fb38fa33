#include "metrovox/bar_comb.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace metrovox {

BarComb::BarComb(int lower, int upper, double windowSeconds, int cellMs)
    : cellMs_(std::max(cellMs, 1)),
      cells_(static_cast<size_t>(static_cast<int>(1000.0 / cellMs_ * windowSeconds) + 1), 0) {
    SetBounds(lower, upper);
}

BarComb::Lags BarComb::LagsFor(int lower, int upper) const {
    Lags lags;
    lags.lower = lower > 90 ? lower : 90;
    // A lag is a bar of four beats in cells. Lag 0 (an upper bound beyond 20,000 BPM)
    // would compare each cell with itself, and an upper bound of 0 or below has no lag.
    lags.shortest = 1;
    if (upper > 0)
        lags.shortest = std::max(1, static_cast<int>(60000.0 / upper / cellMs_ * 4.0));
    lags.longest = static_cast<int>(60000.0 / lags.lower / cellMs_ * 4.0);
    return lags;
}

int BarComb::LagCount(int lower, int upper) const {
    const Lags lags = LagsFor(lower, upper);
    return std::max(0, lags.longest - lags.shortest + 1);
}

void BarComb::SetBounds(int lower, int upper) {
    SetBounds(lower, upper, std::vector<int32_t>(static_cast<size_t>(LagCount(lower, upper)), 0));
}

void BarComb::SetBounds(int lower, int upper, std::vector<int32_t>&& sums) noexcept {
    const Lags lags = LagsFor(lower, upper);
    upper_ = upper;
    lower_ = lags.lower;
    shortestLag_ = lags.shortest;
    longestLag_ = lags.longest;
    sums_ = std::move(sums);
    std::fill(sums_.begin(), sums_.end(), 0);
}

void BarComb::Update(double t, double v) {
    const int last = static_cast<int>(cells_.size()) - 1;  // K
    // A frame time before the window's start (the sample counter wrapped) opens a new
    // window instead of stalling the comb until stream time catches up.
    if (writeIndex_ < 0 || t < windowStart_) {
        writeIndex_ = -1;
        windowStart_ = t;
        std::fill(sums_.begin(), sums_.end(), 0);
        minimum_ = -1;
        mean_ = 0.0;
    }
    const int target = static_cast<int>(std::min<double>((t - windowStart_) / cellMs_, last));
    if (writeIndex_ < target) {
        const auto q = static_cast<int16_t>(v * 256.0);
        int16_t* cell = cells_.data();
        int32_t* sum = sums_.data();
        const int lags = static_cast<int>(sums_.size());
        while (writeIndex_ < target) {
            const int w = ++writeIndex_;
            cell[w] = q;
            mean_ += static_cast<double>(q) / last;
            if (w > longestLag_) {
                for (int p = 0; p < lags; ++p) {
                    const int lag = shortestLag_ + p;
                    sum[p] += std::abs(cell[w] - cell[w - lag]);
                    if (w == last && (minimum_ == -1 || sum[p] < minimum_)) {
                        minimum_ = sum[p];
                        windowTempo_ = 60000.0 / (cellMs_ * lag * 0.25);
                    }
                }
            }
        }
    }
    if (writeIndex_ == last) {
        writeIndex_ = -1;
        tempo_ = static_cast<float>(windowTempo_);
        level_ = mean_;
        score_ = static_cast<int>(mean_ * 0.00390625 * minimum_);
    }
}

void BarComb::ResetResult() {
    level_ = 0.0;
    tempo_ = 0.0f;
    std::fill(cells_.begin(), cells_.end(), 0);
}

}  // namespace metrovox
