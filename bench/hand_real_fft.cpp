#include "hand_real_fft.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace bench {

namespace {

constexpr int kN = 1024;
constexpr int kM = kN / 2;  // complex points
constexpr int kLog2M = 9;

// cos and sin of 2*pi*k/1024 for k = 0 to 511.
struct CoefficientTable {
    std::array<double, kN / 2> cos{};
    std::array<double, kN / 2> sin{};
};

void BuildIndexTable(int32_t* rev) {
    for (int i = 0; i < kM; ++i) {
        int r = 0;
        for (int b = 0; b < kLog2M; ++b)
            r |= ((i >> b) & 1) << (kLog2M - 1 - b);
        rev[i] = r;
    }
}

// Forward complex FFT of 512 points held as interleaved re/im pairs.
void ComplexFft512(double* z, const int32_t* rev, const CoefficientTable& tab) {
    for (int i = 0; i < kM; ++i) {
        const int j = rev[i];
        if (i < j) {
            std::swap(z[2 * i], z[2 * j]);
            std::swap(z[2 * i + 1], z[2 * j + 1]);
        }
    }
    // First stage: twiddle 1.
    for (int i = 0; i < kM; i += 2) {
        double* a = z + 2 * i;
        double* b = a + 2;
        const double br = b[0], bi = b[1];
        b[0] = a[0] - br;
        b[1] = a[1] - bi;
        a[0] += br;
        a[1] += bi;
    }
    for (int len = 4; len <= kM; len <<= 1) {
        const int half = len >> 1;
        const int step = kN / len;  // index into the 1024-point table
        for (int j = 0; j < half; ++j) {
            // w = exp(-2*pi*i*j/len)
            const double wr = tab.cos[j * step];
            const double wi = -tab.sin[j * step];
            for (int i = j; i < kM; i += len) {
                double* a = z + 2 * i;
                double* b = z + 2 * (i + half);
                const double tr = b[0] * wr - b[1] * wi;
                const double ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

}  // namespace

void HandRealFft1024(double* x) {
    static const auto tables = [] {
        std::pair<std::array<int32_t, kM>, CoefficientTable> t;
        BuildIndexTable(t.first.data());
        for (int k = 0; k < kN / 2; ++k) {
            t.second.cos[k] = std::cos(2.0 * std::numbers::pi * k / kN);
            t.second.sin[k] = std::sin(2.0 * std::numbers::pi * k / kN);
        }
        return t;
    }();
    const CoefficientTable& tab = tables.second;
    // The even samples are the real parts and the odd samples the imaginary parts of a
    // 512-point complex sequence; its transform is then split into the real spectrum.
    ComplexFft512(x, tables.first.data(), tab);

    const double r0 = x[0], i0 = x[1];
    x[0] = r0 + i0;
    x[1] = r0 - i0;
    for (int k = 1; k <= kM / 2; ++k) {
        double* a = x + 2 * k;
        double* b = x + 2 * (kM - k);
        const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
        const double er = 0.5 * (ar + br);
        const double ei = 0.5 * (ai - bi);
        const double orr = 0.5 * (ai + bi);
        const double oi = -0.5 * (ar - br);
        const double c = tab.cos[k], s = tab.sin[k];
        // t = exp(-2*pi*i*k/1024) * o
        const double tr = c * orr + s * oi;
        const double ti = c * oi - s * orr;
        // X[k] = e + t and X[512-k] = conj(e - t); the odd elements hold -Im X.
        b[0] = er - tr;
        b[1] = ei - ti;
        a[0] = er + tr;
        a[1] = -(ei + ti);
    }
}

}  // namespace bench
