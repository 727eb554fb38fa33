/*
 * Keeps the process-wide window and band maxima as file-scope statics; EnsureWindowTable fills the
 * window only on its first call and counts fills, and the accessors return the same arrays.
 */
#include "metrovox/shared_tables.h"

#include <cmath>
#include <numbers>

namespace metrovox {

namespace {

WindowTable gWindow{};
bool gWindowFilled = false;
int gWindowFills = 0;
std::array<double, kBandCount> gBandMaxima{};

}  // namespace

bool EnsureWindowTable() {
    if (gWindowFilled)
        return false;
    constexpr double kScale = 3.051850947599719e-05;  // 1/32767
    const double step = 2.0 * std::numbers::pi / kFrameLength;
    for (int i = 0; i < kFrameLength; ++i) {
        const double a = step * i;
        // The coefficients cancel at i = 0 and sum to 1 at i = 512, so the window runs from 0 up
        // to 1/32767.
        const double w = 0.355768 - 0.487396 * std::cos(a) + 0.144232 * std::cos(2.0 * a) -
                         0.012604 * std::cos(3.0 * a);
        gWindow[i] = static_cast<float>(w * kScale);
    }
    gWindowFilled = true;
    ++gWindowFills;
    return true;
}

const WindowTable& Window() {
    return gWindow;
}

int WindowFillCount() {
    return gWindowFills;
}

std::array<double, kBandCount>& BandMaxima() {
    return gBandMaxima;
}

}  // namespace metrovox
