// The process-wide tables that every detector shares: the analysis window and the
// running maxima of the 16 bands (the transform's plan is shared too, see real_fft.h).
// Nothing locks them; callers of the library serialise all calls.
#pragma once

#include <array>

namespace metrovox {

inline constexpr int kFrameLength = 1024;
inline constexpr int kHop = 512;
inline constexpr int kBandCount = 16;

// Periodic 4-term Nuttall window times 1/32767 (16-bit full scale to 1).
using WindowTable = std::array<float, kFrameLength>;

// Fills the window table unless it is already filled. Returns whether it filled it.
bool EnsureWindowTable();
const WindowTable& Window();
// Number of times the window table has been filled in this process (1 after the first
// detector).
int WindowFillCount();

// Running band maxima, 0 when the library is loaded and never reset; every frame of
// every detector decays and may raise them.
std::array<double, kBandCount>& BandMaxima();

}  // namespace metrovox
