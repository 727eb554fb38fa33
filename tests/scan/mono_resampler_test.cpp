#include "scan/mono_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace pulsegrid {
namespace {

using Outcome = MonoResampler::Outcome;

// A sine of `hz` at `rate`, `seconds` long, left channel in phase and right channel at
// `rightGain` of it.
std::vector<int16_t> StereoSine(double hz, int rate, double seconds, double rightGain) {
    std::vector<int16_t> pcm;
    const int frames = static_cast<int>(rate * seconds);
    for (int i = 0; i < frames; ++i) {
        const double x = 16000 * std::sin(2 * std::numbers::pi * hz * i / rate);
        pcm.push_back(static_cast<int16_t>(std::lround(x)));
        pcm.push_back(static_cast<int16_t>(std::lround(x * rightGain)));
    }
    return pcm;
}

// Pushes `pcm` in pieces of `piece` samples and finishes.
std::vector<float> Convert(int rate, const std::vector<int16_t>& pcm, std::size_t piece) {
    MonoResampler mono(rate, 2);
    EXPECT_EQ(mono.outcome(), Outcome::kOk) << mono.message();
    std::vector<float> out;
    for (std::size_t i = 0; i < pcm.size(); i += piece)
        EXPECT_EQ(mono.Push(pcm.data() + i, std::min(piece, pcm.size() - i), &out), Outcome::kOk);
    EXPECT_EQ(mono.Finish(&out), Outcome::kOk);
    return out;
}

TEST(MonoResampler, PassesTheMixThroughAt44100) {
    MonoResampler mono(44100, 2);
    EXPECT_FALSE(mono.converts());
    std::vector<float> out;
    const int16_t stereo[] = {100, 300, -50, -150, -32768, -32768, 7};  // a partial frame
    mono.Push(stereo, 7, &out);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float floats[] = {nan, 1.0f, inf, -inf, 2.5f, 3.5f};
    mono.Push(floats, 6, &out);
    mono.Finish(&out);
    EXPECT_EQ(out, (std::vector<float>{200.0f, -100.0f, -32768.0f, 0.0f, 0.0f, 3.0f}));
}

TEST(MonoResampler, ConvertsRatesKeepingPitchLevelAndTiming) {
    // One second of 1 kHz from 22.05 and 48 kHz: 44100 samples of the same tone at the
    // mixed level, its phase where it was (the filter's delay is taken out), the same
    // however the input is cut into pieces.
    for (const int rate : {22050, 48000}) {
        SCOPED_TRACE(rate);
        const std::vector<int16_t> pcm = StereoSine(1000, rate, 1.0, 0.5);
        const std::vector<float> whole = Convert(rate, pcm, pcm.size());
        const std::vector<float> pieces = Convert(rate, pcm, 2 * 333);
        ASSERT_NEAR(static_cast<double>(whole.size()), 44100, 2);
        ASSERT_EQ(pieces.size(), whole.size());
        double worst = 0, worstPieces = 0;
        // Away from the edges, where the filter sees the stream start and end.
        for (std::size_t i = 500; i + 500 < whole.size(); ++i) {
            const double expected =
                0.75 * 16000 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0);
            worst = std::max(worst, std::fabs(whole[i] - expected));
            worstPieces = std::max<double>(worstPieces, std::fabs(pieces[i] - whole[i]));
        }
        EXPECT_LT(worst, 5.0);  // of 12000
        EXPECT_LT(worstPieces, 0.01);
    }
}

TEST(MonoResampler, RefusesUnusableFormats) {
    for (const auto& [rate, channels] :
         {std::pair{0, 2}, std::pair{44100, 0}, std::pair{-8000, 1}}) {
        MonoResampler mono(rate, channels);
        EXPECT_EQ(mono.outcome(), Outcome::kBadFormat);
        EXPECT_NE(mono.message().find("unusable audio format"), std::string::npos);
        std::vector<float> out;
        const int16_t pcm[] = {1, 2, 3, 4};
        EXPECT_EQ(mono.Push(pcm, 4, &out), Outcome::kBadFormat);
        EXPECT_EQ(mono.Finish(&out), Outcome::kBadFormat);
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
}  // namespace pulsegrid
