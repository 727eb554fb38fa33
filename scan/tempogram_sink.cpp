/*
 * Adapts the whole-file TempoEstimator to TempoSink. Samples pass straight to the estimator. The
 * first call to Tempo() or Beats() runs Finish() once and caches the estimate for later calls.
 * Beats() numbers each beat time by bar and place, counting from the estimate's first downbeat in
 * bars of its beats per bar.
 */
#include "scan/tempogram_sink.h"

#include "tempo/tempo_estimator.h"

namespace pulsegrid {

namespace {

class TempogramSink : public TempoSink {
public:
    TempogramSink(int channels, int sampleRate)
        : estimator_(sampleRate, channels), channels_(channels) {}

    int channels() const override { return channels_; }

    void Feed(const float* samples, std::size_t frames) override {
        estimator_.Feed(samples, frames);
    }

    float Tempo() override {
        // finished_ makes Finish() run once, however often Tempo() and Beats() are called.
        if (!finished_) {
            estimate_ = estimator_.Finish();
            finished_ = true;
        }
        return static_cast<float>(estimate_.bpm);
    }

    std::vector<BeatMark> Beats() override {
        Tempo();
        std::vector<BeatMark> marks;
        marks.reserve(estimate_.beats.size());
        const auto perBar = static_cast<std::ptrdiff_t>(estimate_.beatsPerBar);
        const auto first = static_cast<std::ptrdiff_t>(estimate_.firstDownbeat);
        for (std::size_t i = 0; i < estimate_.beats.size(); ++i) {
            // Counted from the first downbeat; the pickup before it ends bar 0.
            const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(i) - first;
            // C++ % keeps the sign of a negative dividend, so the added perBar brings pickup beats
            // into 0..perBar-1. With 4 per bar and first downbeat 2: beat 0 gives from -2, bar 0,
            // beat 3; beat 2 gives bar 1, beat 1; beat 7 gives bar 2, beat 2.
            const std::ptrdiff_t place = ((from % perBar) + perBar) % perBar;
            const std::ptrdiff_t bar = from >= 0 ? from / perBar + 1 : 0;
            marks.push_back(
                {estimate_.beats[i], static_cast<int>(bar), static_cast<int>(place + 1)});
        }
        return marks;
    }

private:
    TempoEstimator estimator_;
    int channels_;
    bool finished_ = false;
    TempoEstimate estimate_;
};

}  // namespace

std::unique_ptr<TempoSink> MakeTempogramSink(int channels, int sampleRate) {
    return std::make_unique<TempogramSink>(channels, sampleRate);
}

}  // namespace pulsegrid
