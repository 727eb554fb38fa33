/*
 * Computes the power spectrum of `size` real samples. The constructor builds every table once:
 * twiddle factors for a complex transform of `size / 2` points, the unpack factors e^{-2 pi i k /
 * size}, and a bit-reversal permutation. Compute then packs sample pairs into complex values in
 * bit-reversed order, runs iterative radix-2 butterflies in place, and unpacks the result into
 * bins 0 to size / 2. Compute writes the member work arrays, so one object must not run two
 * Compute calls at once.
 */
#include "tempo/power_spectrum.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pulsegrid {

PowerSpectrum::PowerSpectrum(std::size_t size) : size_(size) {
    // x & (x - 1) clears the lowest set bit, so the result is zero only for powers of two: 256 &
    // 255 = 0, while 12 & 11 = 8 is rejected.
    if (size < 4 || (size & (size - 1)) != 0)
        throw std::invalid_argument("power spectrum size must be a power of two of at least 4");
    const std::size_t half = size / 2;
    workRe_.resize(half);
    workIm_.resize(half);
    // Only half / 2 twiddles are needed, because a stage reads index k * step with k < len / 2 and
    // step = half / len, which always stays below half / 2.
    for (std::size_t k = 0; k < half / 2; ++k) {
        const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / half;
        twiddleRe_.push_back(static_cast<float>(std::cos(a)));
        twiddleIm_.push_back(static_cast<float>(std::sin(a)));
    }
    for (std::size_t k = 0; k < half; ++k) {
        const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / size;
        unpackRe_.push_back(static_cast<float>(std::cos(a)));
        unpackIm_.push_back(static_cast<float>(std::sin(a)));
    }
    bitReverse_.resize(half);
    std::size_t bits = 0;
    // bits becomes log2(half), for example 7 when half is 128.
    while ((std::size_t{1} << bits) < half)
        ++bits;
    for (std::size_t i = 0; i < half; ++i) {
        std::size_t r = 0;
        // Mirrors the low `bits` bits of i: with 3 bits, i = 1 (001) maps to 4 (100).
        for (std::size_t b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse_[i] = r;
    }
}

void PowerSpectrum::Compute(const float* input, float* power) {
    const std::size_t half = size_ / 2;
    float* re = workRe_.data();
    float* im = workIm_.data();
    // Even samples as real parts, odd ones as imaginary parts, in bit-reversed order.
    for (std::size_t i = 0; i < half; ++i) {
        re[bitReverse_[i]] = input[2 * i];
        im[bitReverse_[i]] = input[2 * i + 1];
    }
    // Each stage doubles the butterfly length from 2 up to half. Striding the twiddle table by
    // step gives e^{-2 pi i k / len} without a table per stage.
    for (std::size_t len = 2; len <= half; len <<= 1) {
        const std::size_t step = half / len;
        const std::size_t span = len / 2;
        for (std::size_t start = 0; start < half; start += len) {
            for (std::size_t k = 0; k < span; ++k) {
                const float wr = twiddleRe_[k * step], wi = twiddleIm_[k * step];
                const std::size_t a = start + k, b = a + span;
                const float tr = wr * re[b] - wi * im[b];
                const float ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
    // Separate the transforms of the even and odd samples and combine them:
    // X[k] = E[k] + e^{-2 pi i k / size} O[k], with E and O from Z[k] and conj Z[half - k].
    for (std::size_t k = 0; k <= half; ++k) {
        // The modulo makes k = 0 and k = half both read Z[0]. j mirrors k, so the pair (Z[k], conj
        // Z[half - k]) separates the even and odd transforms.
        const std::size_t i = k % half, j = (half - k) % half;
        const float ar = re[i], ai = im[i];
        const float br = re[j], bi = -im[j];
        const float evenRe = 0.5f * (ar + br), evenIm = 0.5f * (ai + bi);
        const float oddRe = 0.5f * (ai - bi), oddIm = -0.5f * (ar - br);  // -i/2 (a - b)
        const float wr = k < half ? unpackRe_[k] : -1.0f;                 // e^{-i pi} at k = half
        const float wi = k < half ? unpackIm_[k] : 0.0f;
        const float xr = evenRe + wr * oddRe - wi * oddIm;
        const float xi = evenIm + wr * oddIm + wi * oddRe;
        power[k] = xr * xr + xi * xi;
    }
}

}  // namespace pulsegrid
