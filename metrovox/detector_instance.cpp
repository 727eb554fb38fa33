#include "metrovox/detector_instance.h"

#include <cmath>

namespace metrovox {

void BandEnergies(const float* power, std::array<double, kBandCount>& maxima, float* energies) {
    for (int b = 0; b < kBandCount; ++b) {
        maxima[b] *= 0.9995;
        double sum = 0.0;
        for (int k = kBands[b].first; k <= kBands[b].last; ++k)
            sum += power[k];
        double energy = 0.0;
        if (sum > 0.0) {
            const double e = std::sqrt(sum);
            if (e > maxima[b])
                maxima[b] = e;
            energy = e / maxima[b];
        }
        energies[b] = static_cast<float>(energy);
    }
}

DetectorInstance::DetectorInstance() {
    EnsureWindowTable();
    tracker_ = std::make_unique<TempoTracker>();
}

bool DetectorInstance::AddSample(float s) {
    // A sample that is not a number would stay in every running average of the onset
    // channels for good, and one far beyond full scale would overflow the power
    // spectrum: NaN counts as silence, the rest is limited to 30 times full scale.
    if (!(std::fabs(s) <= kSampleLimit))
        s = std::isnan(s) ? 0.0f : std::copysign(kSampleLimit, s);
    if (++sampleCounter_ == kSampleCounterWrap)
        sampleCounter_ = 0;
    const int p = (writePosition_ + 1) & (kFrameLength - 1);
    writePosition_ = p;
    const int q = (p + kHop) & (kFrameLength - 1);
    const WindowTable& window = Window();
    bufferA_[p] = static_cast<double>(s) * window[p];
    bufferB_[q] = static_cast<double>(s) * window[q];
    if (p == kFrameLength - 1) {
        ProcessFrame(bufferA_.data());
        return true;
    }
    if (p == kHop - 1) {
        ProcessFrame(bufferB_.data());
        return true;
    }
    return false;
}

void DetectorInstance::ProcessFrame(double* frame) {
    fft_.Transform(frame);
    for (int k = 0; k < kHop; ++k) {
        const double re = frame[2 * k];
        const double im = frame[2 * k + 1];
        power_[k] = static_cast<float>(re * re + im * im);
    }
    float* energies = bandRing_[ringRow_].data();
    BandEnergies(power_.data(), BandMaxima(), energies);
    const double t = sampleCounter_ * kMsPerSample;
    frameTimes_[ringRow_] = t;
    tracker_->Update(power_.data(), t, energies, kBandCount);
    ringRow_ = (ringRow_ + 1) % kBandCount;
}

}  // namespace metrovox
