// The 1024-point real transform of libmetrovox's frames: the library's transform
// (FFTW's real transform, repacked) against the hand-written transform it replaced and
// against FFTW called directly with other planner flags, side by side in one run. Each
// variant transforms the same frames and forms their power spectra (what a detector
// does every 512 samples). Rounds alternate between the variants so that drift of the
// machine's speed hits all alike; the best round of each is reported as nanoseconds per
// frame and as a ratio to the hand-written transform.
//
//   fft_bench [ROUNDS]        (default 15)
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "hand_real_fft.h"
#include "metrovox/real_fft.h"

namespace {

constexpr int kN = 1024;
constexpr int kBins = kN / 2;
constexpr int kFrames = 256;  // distinct frames, cycled through
constexpr int kFramesPerRound = 20000;

using Frame = std::array<double, kN>;
using Power = std::array<float, kBins>;

struct Variant {
    const char* name;
    // Transforms frame `in` (which it may overwrite) and fills `power`.
    void (*run)(void* state, double* in, Power& power);
    void* state;
    double best = 1e30;  // ns per frame
    double checksum = 0;
};

void PowerOfPacking(const double* x, Power& power) {
    for (int k = 0; k < kBins; ++k)
        power[k] = static_cast<float>(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
}

void HandTransform(void*, double* x, Power& power) {
    bench::HandRealFft1024(x);
    PowerOfPacking(x, power);
}

void LibraryTransform(void* state, double* x, Power& power) {
    static_cast<metrovox::RealFft*>(state)->Transform(x);
    PowerOfPacking(x, power);
}

struct FftwState {
    fftw_plan plan;
    fftw_complex* out;
};

void FftwTransform(void* state, double* x, Power& power) {
    auto* s = static_cast<FftwState*>(state);
    fftw_execute_dft_r2c(s->plan, x, s->out);
    const fftw_complex* c = s->out;
    // Bin 0 carries the sum of x[n] and bin 512 the alternating sum, as in the packing
    // of our transform.
    power[0] = static_cast<float>(c[0][0] * c[0][0] + c[kBins][0] * c[kBins][0]);
    for (int k = 1; k < kBins; ++k)
        power[k] = static_cast<float>(c[k][0] * c[k][0] + c[k][1] * c[k][1]);
}

double Round(Variant& v, const std::vector<Frame>& frames, Frame& work) {
    Power power{};
    double sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerRound; ++i) {
        work = frames[i % kFrames];
        v.run(v.state, work.data(), power);
        sum += power[i % kBins];
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    v.checksum = sum;
    return ns / kFramesPerRound;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    std::mt19937 gen(11);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<Frame> frames(kFrames);
    for (Frame& f : frames)
        for (double& v : f)
            v = uni(gen);

    metrovox::RealFft library;
    double* in = fftw_alloc_real(kN);
    fftw_complex* out = fftw_alloc_complex(kBins + 1);
    FftwState estimate{fftw_plan_dft_r2c_1d(kN, in, out, FFTW_ESTIMATE), out};
    FftwState measure{fftw_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE), out};
    FftwState unaligned{fftw_plan_dft_r2c_1d(kN, in, out, FFTW_ESTIMATE | FFTW_UNALIGNED), out};
    // The frames are executed where they lie, as a detector's buffers would be; they
    // must share the plan's alignment.
    alignas(64) static Frame work;
    if (fftw_alignment_of(work.data()) != fftw_alignment_of(in)) {
        std::fprintf(stderr, "fft_bench: frame buffer not aligned like the plan's\n");
        return 1;
    }

    std::array<Variant, 5> variants = {{
        {"hand-written (former)", HandTransform, nullptr},
        {"metrovox::RealFft (FFTW)", LibraryTransform, &library},
        {"FFTW r2c, FFTW_ESTIMATE", FftwTransform, &estimate},
        {"FFTW r2c, FFTW_MEASURE", FftwTransform, &measure},
        {"FFTW r2c, ESTIMATE|UNALIGNED", FftwTransform, &unaligned},
    }};
    for (Variant& v : variants)
        Round(v, frames, work);  // warm-up
    for (int r = 0; r < rounds; ++r)
        for (Variant& v : variants)
            v.best = std::min(v.best, Round(v, frames, work));

    std::printf("1024-point real transform and power spectrum, %d rounds of %d frames\n", rounds,
                kFramesPerRound);
    std::printf("%-28s %10s %12s\n", "variant", "ns/frame", "vs former");
    for (const Variant& v : variants)
        std::printf("%-28s %10.1f %11.2fx\n", v.name, v.best, v.best / variants[0].best);
    // The power spectra agree (the checksums sum the same bins of the same frames).
    const double reference = variants[0].checksum;
    for (const Variant& v : variants) {
        if (std::abs(v.checksum - reference) > 1e-6 * std::abs(reference)) {
            std::fprintf(stderr, "fft_bench: %s disagrees with the hand-written transform\n",
                         v.name);
            return 1;
        }
    }
    fftw_destroy_plan(estimate.plan);
    fftw_destroy_plan(measure.plan);
    fftw_destroy_plan(unaligned.plan);
    fftw_free(in);
    fftw_free(out);
    return 0;
}
