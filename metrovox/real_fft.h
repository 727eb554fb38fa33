// In-place forward real DFT of 1024 points in double precision, computed by FFTW.
//
// One FFTW plan serves every detector of the process. The first RealFft makes it (in
// the first BPM_Create, like the window table); afterwards a transform only executes
// it on the caller's buffer, which FFTW does without allocating and without touching
// its planner. FFTW's planner is not reentrant: the first creation must not race with
// FFTW planning elsewhere in the process either.
#pragma once

#include <array>
#include <cstddef>

#include "metrovox/shared_tables.h"

namespace metrovox {

// Frame buffers aligned to this many bytes are transformed where they lie, with FFTW's
// vector code; others are copied to an aligned buffer first.
inline constexpr std::size_t kFftAlignment = 64;

// Result packing of Transform: element 0 = sum of x[n]; element 1 = sum of x[n]*(-1)^n
// (bin 512); for k = 1 to 511, element 2k = sum of x[n]*cos(2*pi*k*n/1024) and element
// 2k+1 = sum of x[n]*sin(2*pi*k*n/1024).
class RealFft {
public:
    // Makes the shared plan if there is none yet. Throws std::bad_alloc when FFTW cannot
    // make it.
    RealFft();

    // Transforms the 1024 doubles at `x` in place. Allocates nothing.
    void Transform(double* x);

private:
    // FFTW's half spectrum: bins 0 to 512 as (re, im) pairs.
    alignas(kFftAlignment) std::array<double, 2 * (kFrameLength / 2 + 1)> spectrum_{};
};

}  // namespace metrovox
