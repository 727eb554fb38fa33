// How periodic the onset envelope is at each lag, over the whole stream. The
// envelope, less its running mean, is correlated with its own past over blocks of
// a few seconds; each block's correlations are divided by its energy and that of the
// past it is compared with before they are summed, so that a loud chorus and a quiet
// verse weigh alike, and silent blocks (an intro, a pause) do not count. Memory is
// fixed: one block of lags and the last few seconds of the envelope, whatever the
// length of the stream.
#pragma once

#include <cstddef>
#include <vector>

namespace pulsegrid {

class Tempogram {
public:
    // Lags up to `maxLagSeconds` at `frameRate` envelope frames per second.
    Tempogram(double frameRate, double maxLagSeconds);

    void Add(float strength);
    // Closes the last, partial block (counted when it is at least half a block).
    void Finish();

    // Mean normalised autocorrelation of the counted blocks, index = lag in frames;
    // 1 at lag 0, empty when no block counted.
    std::vector<double> Periodicity() const;

    // The counted blocks' own autocorrelations, for judging how steady the tempo is.
    const std::vector<std::vector<double>>& blockPeriodicity() const { return blocks_; }

    std::size_t maxLag() const { return maxLag_; }
    // Envelope frames in the counted blocks.
    std::size_t countedFrames() const { return countedFrames_; }
    // Blocks closed so far, silent ones included.
    std::size_t blocksSeen() const { return blocksSeen_; }

private:
    void CloseBlock();

    std::size_t maxLag_;
    std::size_t blockFrames_;
    std::size_t meanHalf_;       // the local mean spans 2 * meanHalf_ + 1 frames
    std::vector<float> recent_;  // the frames of the local mean, as a ring
    std::size_t recentPos_ = 0;
    std::size_t recentCount_ = 0;
    double recentSum_ = 0;
    std::vector<float> history_;  // the last maxLag_ + 1 values, twice, for contiguous reads
    std::size_t historyPos_ = 0;
    std::size_t inBlock_ = 0;
    std::size_t blocksSeen_ = 0;
    std::size_t countedFrames_ = 0;
    std::vector<double> block_;  // sums of products, by lag, of the open block
    // Sums of squares, by lag, of the values the open block is compared with.
    std::vector<double> pastEnergy_;
    std::vector<double> sum_;  // normalised sums of the counted blocks
    std::vector<std::vector<double>> blocks_;
};

}  // namespace pulsegrid
