// Feeds a mono 44.1 kHz 16-bit WAV through BPM_AddSample of libmetrovox and reports
// the speed as samples per second and as a multiple of real time (best of several
// runs, process CPU time and wall-clock time), plus the tempo found.
//
//   metrovox_bench FILE.wav [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cli/pcm_source.h"
#include "metrovox/metrovox.h"

namespace {

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: metrovox_bench FILE.wav [RUNS]\n");
        return 2;
    }
    // Without a second argument five runs are made; `atoi` gives 0 for text that is not a number,
    // and `max` lifts that or any negative count to 1 (for example "-3" gives one run).
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::string error;
    const std::unique_ptr<pulsegrid::PcmSource> wav = pulsegrid::OpenPcmSource(argv[1], &error);
    if (!wav) {
        std::fprintf(stderr, "metrovox_bench: %s\n", error.c_str());
        return 1;
    }
    // Other formats are refused with status 1 rather than converted, so the samples reach the
    // library exactly as read.
    if (wav->sampleRate() != 44100 || wav->channels() != 1) {
        std::fprintf(stderr, "metrovox_bench: needs mono 44100 Hz, got %d channels at %d Hz\n",
                     wav->channels(), wav->sampleRate());
        return 1;
    }
    std::vector<float> samples;
    std::vector<float> piece;
    // `Next` returns false both at the end of the file and on a failure; the two are told apart
    // afterwards only by whether `error` was filled in.
    while (wav->Next(&piece, &error))
        samples.insert(samples.end(), piece.begin(), piece.end());
    if (!error.empty() || samples.empty()) {
        std::fprintf(stderr, "metrovox_bench: %s\n", error.empty() ? "no samples" : error.c_str());
        return 1;
    }
    // The signal's length, used for the real-time multiple; for example 441000 samples give 10.0
    // s.
    const double seconds = samples.size() / 44100.0;

    // Starting the bests at 1e30 lets the first run's times win the `min`.
    double bestCpu = 1e30, bestWall = 1e30, tempo = 0;
    for (int r = 0; r < runs; ++r) {
        // A fresh handle per run makes every run start from the same state; creating, reading and
        // destroying it lie outside the timed span.
        BPM_Handle h = BPM_Create();
        const double cpu0 = CpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        for (float s : samples)
            BPM_AddSample(h, s);
        const double cpu = CpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // Overwritten by each run, so the tempo printed is the last run's.
        tempo = BPM_getParameter(h, BPM_PARAM_TEMPO);
        BPM_Destroy(h);
        bestCpu = std::min(bestCpu, cpu);
        bestWall = std::min(bestWall, wall);
    }
    std::printf("signal            %.1f s, %zu samples\n", seconds, samples.size());
    std::printf("BPM_AddSample     %.4f s CPU, %.4f s wall (best of %d)\n", bestCpu, bestWall,
                runs);
    std::printf("samples/s         %.3g (CPU)\n", samples.size() / bestCpu);
    // The multiple is audio seconds over the best processing seconds; 10 s of audio handled in
    // 0.05 s of CPU prints 200x.
    std::printf("real time         %.0fx (CPU), %.0fx (wall)\n", seconds / bestCpu,
                seconds / bestWall);
    std::printf("tempo             %.2f BPM\n", tempo);
    return 0;
}
