#include "tempo/power_spectrum.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace pulsegrid {

PowerSpectrum::PowerSpectrum(std::size_t size) : size_(size) {
    if (size < 4 || (size & (size - 1)) != 0)
        throw std::invalid_argument("power spectrum size must be a power of two of at least 4");
    const std::size_t half = size / 2;
    work_.resize(half);
    twiddle_.resize(half / 2);
    for (std::size_t k = 0; k < half / 2; ++k) {
        const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / half;
        twiddle_[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
    unpack_.resize(half);
    for (std::size_t k = 0; k < half; ++k) {
        const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / size;
        unpack_[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
    bitReverse_.resize(half);
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < half)
        ++bits;
    for (std::size_t i = 0; i < half; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse_[i] = r;
    }
}

void PowerSpectrum::Compute(const float* input, float* power) {
    const std::size_t half = size_ / 2;
    // Even samples as real parts, odd ones as imaginary parts, in bit-reversed order.
    for (std::size_t i = 0; i < half; ++i)
        work_[bitReverse_[i]] = {input[2 * i], input[2 * i + 1]};
    for (std::size_t len = 2; len <= half; len <<= 1) {
        const std::size_t step = half / len;
        for (std::size_t start = 0; start < half; start += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                // Written out: std::complex's operator* checks for infinities and
                // NaNs, which costs more than the butterfly itself.
                const std::complex<float> w = twiddle_[k * step];
                const std::complex<float> x = work_[start + k + len / 2];
                const std::complex<float> t(w.real() * x.real() - w.imag() * x.imag(),
                                            w.real() * x.imag() + w.imag() * x.real());
                const std::complex<float> u = work_[start + k];
                work_[start + k] = u + t;
                work_[start + k + len / 2] = u - t;
            }
        }
    }
    // Separate the transforms of the even and odd samples and combine them.
    for (std::size_t k = 0; k <= half; ++k) {
        const std::complex<float> a = work_[k % half];
        const std::complex<float> b = std::conj(work_[(half - k) % half]);
        const std::complex<float> even = 0.5f * (a + b);
        const std::complex<float> diff = a - b;
        const std::complex<float> odd(0.5f * diff.imag(), -0.5f * diff.real());  // -i/2 (a - b)
        const std::complex<float> w =
            k < half ? unpack_[k] : std::complex<float>(-1.0f, 0.0f);  // e^{-i pi} at k = half
        const float re = even.real() + w.real() * odd.real() - w.imag() * odd.imag();
        const float im = even.imag() + w.real() * odd.imag() + w.imag() * odd.real();
        power[k] = re * re + im * im;
    }
}

}  // namespace pulsegrid
