// The power spectrum of a block of real samples: a radix-2 transform of half the
// length on the samples taken in pairs, unpacked into the real input's spectrum.
// Tables are made once per size; transforming allocates nothing.
#pragma once

#include <cstddef>
#include <vector>

namespace pulsegrid {

class PowerSpectrum {
public:
    // `size` must be a power of two, at least 4.
    explicit PowerSpectrum(std::size_t size);

    std::size_t size() const { return size_; }

    // Fills `power` (size / 2 + 1 values, bins 0 to size / 2) with |X[k]|^2 of the
    // `size` samples at `input`.
    void Compute(const float* input, float* power);

private:
    // Real and imaginary parts are kept in arrays of their own: a complex number held
    // as a pair of floats costs the processor a round trip through memory at every
    // butterfly.
    std::size_t size_;
    std::vector<float> workRe_, workIm_;        // size / 2
    std::vector<float> twiddleRe_, twiddleIm_;  // size / 4: transform of size / 2
    std::vector<float> unpackRe_, unpackIm_;    // size / 2: e^{-2 pi i k / size}
    std::vector<std::size_t> bitReverse_;       // size / 2
};

}  // namespace pulsegrid
