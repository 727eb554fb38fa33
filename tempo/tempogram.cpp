#include "tempo/tempogram.h"

#include <algorithm>
#include <cmath>

namespace pulsegrid {

namespace {

constexpr double kBlockSeconds = 8.0;
// Each value is taken less the mean of the envelope this far either side of it: a
// centred mean, which leaves no slow swell in the correlations.
constexpr double kMeanHalfSeconds = 0.25;
// Mean square of the envelope below which a block is taken as silence.
constexpr double kSilentBlockPower = 1e-7;

}  // namespace

Tempogram::Tempogram(double frameRate, double maxLagSeconds)
    : maxLag_(static_cast<std::size_t>(std::ceil(frameRate * maxLagSeconds))),
      blockFrames_(static_cast<std::size_t>(frameRate * kBlockSeconds)),
      meanHalf_(static_cast<std::size_t>(frameRate * kMeanHalfSeconds)),
      recent_(2 * meanHalf_ + 1, 0.0f),
      history_(2 * (maxLag_ + 1), 0.0f),
      block_(maxLag_ + 1, 0.0),
      pastEnergy_(maxLag_ + 1, 0.0),
      sum_(maxLag_ + 1, 0.0) {}

void Tempogram::Add(float strength) {
    // The value in the middle of the ring is the one taken now, meanHalf_ frames late.
    recentSum_ += strength - recent_[recentPos_];
    recent_[recentPos_] = strength;
    recentPos_ = (recentPos_ + 1) % recent_.size();
    if (++recentCount_ <= meanHalf_)
        return;
    const float middle = recent_[(recentPos_ + meanHalf_) % recent_.size()];
    const float value =
        middle - static_cast<float>(recentSum_ / static_cast<double>(recent_.size()));
    const std::size_t length = maxLag_ + 1;
    historyPos_ = historyPos_ == 0 ? length - 1 : historyPos_ - 1;
    history_[historyPos_] = value;
    history_[historyPos_ + length] = value;
    // history_[historyPos_ + lag] is the value `lag` frames ago.
    const float* past = &history_[historyPos_];
    for (std::size_t lag = 0; lag < length; ++lag) {
        block_[lag] += static_cast<double>(value * past[lag]);
        pastEnergy_[lag] += static_cast<double>(past[lag] * past[lag]);
    }
    if (++inBlock_ >= blockFrames_)
        CloseBlock();
}

void Tempogram::Finish() {
    if (inBlock_ >= blockFrames_ / 2)
        CloseBlock();
    inBlock_ = 0;
}

void Tempogram::CloseBlock() {
    ++blocksSeen_;
    const double energy = block_[0];
    if (energy / static_cast<double>(inBlock_) > kSilentBlockPower) {
        // Each lag is divided by the energies of both the block and the stretch it is
        // compared with, which makes it a correlation coefficient, at most 1. Dividing
        // by the block's own energy alone let a quiet block after a loud one (a break,
        // a fade) correlate with the loud past at many times 1, and outweigh the rest.
        std::vector<double> own(block_.size());
        for (std::size_t lag = 0; lag < block_.size(); ++lag) {
            const double both = std::sqrt(energy * pastEnergy_[lag]);
            own[lag] = both > 0 ? block_[lag] / both : 0.0;
            sum_[lag] += own[lag];
        }
        blocks_.push_back(std::move(own));
        countedFrames_ += inBlock_;
    }
    std::fill(block_.begin(), block_.end(), 0.0);
    std::fill(pastEnergy_.begin(), pastEnergy_.end(), 0.0);
    inBlock_ = 0;
}

std::vector<double> Tempogram::Periodicity() const {
    if (blocks_.empty())
        return {};
    std::vector<double> mean(sum_);
    for (double& v : mean)
        v /= static_cast<double>(blocks_.size());
    return mean;
}

}  // namespace pulsegrid
