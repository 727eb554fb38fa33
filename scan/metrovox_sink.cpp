#include "scan/metrovox_sink.h"

#include <array>
#include <cmath>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "metrovox/metrovox.h"
#include "scan/mono_resampler.h"

namespace pulsegrid {

namespace {

// libmetrovox's detectors share tables that every call may update, and the library
// takes no locks: all calls of this process go through this one lock. A buffer is
// fed under it at a time, so files scanned at once take turns buffer by buffer.
std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}

// The tracker's results change when a frame completes, every 512 samples.
constexpr long long kFrameSamples = 512;

// How the file's tempo is decided: every frame's reading is a vote, weighted by the
// confidence the tracker gives it (0 to 99) plus one, so that readings of a locked
// beat clock outweigh those of a wandering one and a file whose confidence never
// rises is still judged by the tempos it did report. The votes go into a histogram
// over the logarithm of the tempo, bins a seventy-second of an octave (about 1 %)
// wide. The tracker often moves between a tempo and its half or double as it goes;
// such readings describe the same pulse, so the winning pulse is chosen with the
// octaves folded together, each bin together with its two neighbours. Then, within
// that pulse, the octave with the most weight is taken, and the tempo is the weighted
// mean of its readings there, so the result is one the tracker itself reported.
constexpr int kBinsPerOctave = 72;
constexpr double kLowestBpm = 30.0;
constexpr int kOctaves = 4;  // 30 to 480 BPM, beyond any bound the tracker can be set to
constexpr int kBins = kBinsPerOctave * kOctaves;
constexpr double kBaseWeight = 1.0;

class TempoVotes {
public:
    void Add(double bpm, double confidence) {
        if (!(bpm > 0) || !std::isfinite(bpm))
            return;
        const double position = std::log2(bpm / kLowestBpm) * kBinsPerOctave;
        const long bin = std::lround(position);
        if (bin < 0 || bin >= kBins)
            return;
        const double weight = std::max(0.0, confidence) + kBaseWeight;
        weight_[bin] += weight;
        weightedLog_[bin] += weight * std::log2(bpm);
    }

    // The decided tempo; 0 when nothing was reported.
    double Decide() const {
        int bestFolded = -1;
        double bestScore = 0;
        for (int b = 0; b < kBinsPerOctave; ++b) {
            double score = 0;
            for (int o = 0; o < kOctaves; ++o)
                score += Near(o * kBinsPerOctave + b);
            if (score > bestScore) {
                bestScore = score;
                bestFolded = b;
            }
        }
        if (bestFolded < 0)
            return 0;
        int bestOctave = 0;
        for (int o = 1; o < kOctaves; ++o) {
            if (Near(o * kBinsPerOctave + bestFolded) >
                Near(bestOctave * kBinsPerOctave + bestFolded))
                bestOctave = o;
        }
        const int centre = bestOctave * kBinsPerOctave + bestFolded;
        double weight = 0, weightedLog = 0;
        for (int u = centre - 1; u <= centre + 1; ++u) {
            if (u >= 0 && u < kBins) {
                weight += weight_[u];
                weightedLog += weightedLog_[u];
            }
        }
        return weight > 0 ? std::exp2(weightedLog / weight) : 0.0;
    }

private:
    // The weight of a bin with its two neighbours (unfolded).
    double Near(int u) const {
        double sum = 0;
        for (int v = u - 1; v <= u + 1; ++v) {
            if (v >= 0 && v < kBins)
                sum += weight_[v];
        }
        return sum;
    }

    std::array<double, kBins> weight_{};
    std::array<double, kBins> weightedLog_{};
};

class MetrovoxSink : public TempoSink {
public:
    MetrovoxSink(int channels, int sampleRate) : mono_(sampleRate, channels), channels_(channels) {
        std::lock_guard lock(LibraryLock());
        detector_ = BPM_Create();
        if (!detector_)
            throw std::bad_alloc();  // the library's only failure
    }

    ~MetrovoxSink() override {
        std::lock_guard lock(LibraryLock());
        BPM_Destroy(detector_);
    }

    const MonoResampler& mono() const { return mono_; }

    int channels() const override { return channels_; }

    void Feed(const float* samples, std::size_t frames) override {
        // The resampler and the library work on the 16-bit scale.
        const std::size_t count = frames * static_cast<std::size_t>(channels_);
        scaled_.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            scaled_[i] = samples[i] * 32768.0f;
        mono44k_.clear();
        mono_.Push(scaled_.data(), count, &mono44k_);
        Track();
    }

    float Tempo() override {
        if (!finished_) {
            mono44k_.clear();
            mono_.Finish(&mono44k_);
            Track();
            finished_ = true;
        }
        return static_cast<float>(votes_.Decide());
    }

private:
    void Track() {
        std::lock_guard lock(LibraryLock());
        for (float sample : mono44k_) {
            BPM_AddSample(detector_, sample);
            if (++fed_ % kFrameSamples == 0) {
                votes_.Add(BPM_getParameter(detector_, BPM_PARAM_TEMPO),
                           BPM_getParameter(detector_, BPM_PARAM_CONFIDENCE));
            }
        }
    }

    MonoResampler mono_;
    int channels_;
    BPM_Handle detector_ = nullptr;
    std::vector<float> scaled_;
    std::vector<float> mono44k_;
    long long fed_ = 0;
    TempoVotes votes_;
    bool finished_ = false;
};

}  // namespace

ScanStatus MakeMetrovoxSink(int channels, int sampleRate, std::unique_ptr<TempoSink>& sink) {
    auto made = std::make_unique<MetrovoxSink>(channels, sampleRate);
    if (made->mono().outcome() != MonoResampler::Outcome::kOk) {
        return Failure(ScanOutcome::kUnsupportedRate, "the metrovox detector cannot take " +
                                                          std::to_string(sampleRate) +
                                                          " Hz: " + made->mono().message());
    }
    sink = std::move(made);
    return {};
}

}  // namespace pulsegrid
