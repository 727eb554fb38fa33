// One detector: the sample intake with its two half-overlapping frame buffers, the
// transform, power spectrum and band energies of each frame, and the tempo tracker
// that the frames feed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "metrovox/real_fft.h"
#include "metrovox/shared_tables.h"
#include "metrovox/tempo_tracker.h"

namespace metrovox {

// First and last transform bin of each band; bins 310 to 511 belong to no band.
struct BandRange {
    int first;
    int last;
};
inline constexpr std::array<BandRange, kBandCount> kBands = {{{0, 1},
                                                              {2, 3},
                                                              {4, 6},
                                                              {7, 10},
                                                              {11, 15},
                                                              {16, 22},
                                                              {23, 31},
                                                              {32, 42},
                                                              {43, 56},
                                                              {57, 73},
                                                              {74, 94},
                                                              {95, 124},
                                                              {125, 159},
                                                              {160, 199},
                                                              {200, 249},
                                                              {250, 309}}};

// Milliseconds per sample at 44,100 Hz.
inline constexpr double kMsPerSample = 0.022675736961451247;
// Samples beyond this magnitude are limited to it (16-bit full scale is 32767).
inline constexpr float kSampleLimit = 1.0e6f;
// The sample counter restarts at 0 when it reaches this value.
inline constexpr int32_t kSampleCounterWrap = 2147483647;

// Normalised band energies of a power spectrum, decaying and raising the shared band
// maxima (`maxima`, normally BandMaxima()).
void BandEnergies(const float* power, std::array<double, kBandCount>& maxima, float* energies);

class DetectorInstance {
public:
    // Fills the window table and makes the transform's plan if this is the first
    // detector of the process. Throws std::bad_alloc when memory runs out.
    DetectorInstance();

    // One sample on the 16-bit scale. Returns whether it completed a frame. Allocates
    // nothing.
    bool AddSample(float s);

    TempoTracker& tracker() { return *tracker_; }
    const TempoTracker& tracker() const { return *tracker_; }

    // The latest frame's power spectrum, bins 0 to 511.
    const std::array<float, kHop>& power() const { return power_; }
    // Band energies and time stamp of the frame in ring row `row`.
    const std::array<float, kBandCount>& bandEnergies(int row) const { return bandRing_[row]; }
    double frameTime(int row) const { return frameTimes_[row]; }
    // Row that the next frame fills.
    int ringRow() const { return ringRow_; }
    int32_t sampleCounter() const { return sampleCounter_; }

    // Moves the sample counter, for exercising its wrap without 13 hours of samples.
    void SetSampleCounterForTesting(int32_t value) { sampleCounter_ = value; }

private:
    void ProcessFrame(double* frame);

    RealFft fft_;
    // Aligned so that the transform works on the frames where they lie.
    alignas(kFftAlignment) std::array<double, kFrameLength> bufferA_{};
    alignas(kFftAlignment) std::array<double, kFrameLength> bufferB_{};
    std::array<std::array<float, kBandCount>, kBandCount> bandRing_{};
    std::array<float, kHop> power_{};
    int32_t writePosition_ = 0;
    int32_t ringRow_ = 0;
    std::array<double, kBandCount> frameTimes_{};
    int32_t sampleCounter_ = 0;
    std::unique_ptr<TempoTracker> tracker_;
};

}  // namespace metrovox
