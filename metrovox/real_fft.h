// In-place forward real DFT of 1024 points in double precision.
#pragma once

#include <array>
#include <cstdint>

namespace metrovox {

// Result packing of RealFft1024: element 0 = sum of x[n]; element 1 = sum of
// x[n]*(-1)^n (bin 512); for k = 1 to 511, element 2k = sum of x[n]*cos(2*pi*k*n/1024)
// and element 2k+1 = sum of x[n]*sin(2*pi*k*n/1024).
//
// `work` is the caller's work area: entry 0 is the size the index table in entries
// 2.. was built for and entry 1 the size the shared coefficient table was last built
// for. Both 0 make the next transform build them (once per work area).
using FftWorkArea = std::array<int32_t, 2 + 512>;

void RealFft1024(double* x, FftWorkArea& work);

}  // namespace metrovox
