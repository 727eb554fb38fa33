#include "metrovox/real_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <new>

namespace metrovox {

namespace {

constexpr int kBins = kFrameLength / 2;

// Made once, never destroyed: detectors of the process may live until it ends.
fftw_plan gPlan = nullptr;

fftw_plan MakePlan() {
    // Planned on aligned scratch arrays, so that every buffer aligned alike can be
    // transformed with the same plan. FFTW_ESTIMATE picks the algorithm without timing
    // trial runs: the same plan, and so the same rounding, in every run.
    double* in = fftw_alloc_real(kFrameLength);
    fftw_complex* out = fftw_alloc_complex(kBins + 1);
    fftw_plan plan = nullptr;
    if (in && out)
        plan = fftw_plan_dft_r2c_1d(kFrameLength, in, out, FFTW_ESTIMATE);
    fftw_free(in);
    fftw_free(out);
    return plan;
}

}  // namespace

RealFft::RealFft() {
    if (!gPlan)
        gPlan = MakePlan();
    if (!gPlan)
        throw std::bad_alloc();
}

void RealFft::Transform(double* x) {
    auto* spectrum = reinterpret_cast<fftw_complex*>(spectrum_.data());
    if (fftw_alignment_of(x) == 0) {
        fftw_execute_dft_r2c(gPlan, x, spectrum);
    } else {
        alignas(kFftAlignment) std::array<double, kFrameLength> copy;
        std::copy_n(x, kFrameLength, copy.begin());
        fftw_execute_dft_r2c(gPlan, copy.data(), spectrum);
    }
    // FFTW's sign convention gives the negated sine sums as the imaginary parts.
    x[0] = spectrum[0][0];
    x[1] = spectrum[kBins][0];
    for (int k = 1; k < kBins; ++k) {
        x[2 * k] = spectrum[k][0];
        x[2 * k + 1] = -spectrum[k][1];
    }
}

}  // namespace metrovox
