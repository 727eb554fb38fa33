// libmetrovox's former hand-written transform (a radix-2 complex FFT of 512 points split
// into the real spectrum of 1024), kept as the baseline that bench/fft_bench holds FFTW
// against. Same packing as metrovox::RealFft.
#pragma once

namespace bench {

void HandRealFft1024(double* x);

}  // namespace bench
