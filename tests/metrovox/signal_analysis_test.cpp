/*
 * Tests the per-sample signal path inside DetectorInstance: the real FFT's output packing, the
 * window table, when frames complete, power spectra, band energies scaled by the process-wide
 * BandMaxima, and the wrap of the sample counter. BandMaxima is shared by every detector in the
 * process, so the SignalAnalysis fixture zeroes it before and after each test, and tests that read
 * energies rely on that. Several tests feed the same input to two detectors to isolate what shared
 * state or bad samples change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "metrovox/detector_instance.h"
#include "metrovox/real_fft.h"
#include "metrovox/shared_tables.h"

namespace {

using metrovox::BandMaxima;
using metrovox::DetectorInstance;
constexpr double kPi = std::numbers::pi;

// Every test that looks at band energies starts from the maxima of a fresh process.
class SignalAnalysis : public ::testing::Test {
protected:
    void SetUp() override { BandMaxima().fill(0.0); }
    void TearDown() override { BandMaxima().fill(0.0); }
};

// Compares with a direct transform summed in long double over 1024 random samples. y[0] holds the
// plain sum, y[1] the alternating-sign sum, and y[2k], y[2k+1] the cosine and sine sums for k from
// 1 to 511.
TEST(RealFft, GivesTheSumsOfTheDirectTransformInTheirPacking) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    alignas(metrovox::kFftAlignment) std::array<double, 1024 + 1> x;
    for (double& v : x)
        v = uni(gen);
    // Where the frame lies aligned, as a detector's buffers do, and one double off,
    // where the transform works on an aligned copy.
    alignas(metrovox::kFftAlignment) std::array<double, 1024> y;
    std::copy_n(x.begin(), 1024, y.begin());
    std::array<double, 1024 + 1> shifted = x;
    metrovox::RealFft fft;
    fft.Transform(y.data());
    // A sentinel just before a frame that starts one double past alignment; it must survive, so
    // the transform writes only inside the frame.
    shifted[0] = 1e300;  // must stay out of the transform
    std::copy_n(x.begin(), 1024, shifted.begin() + 1);
    fft.Transform(shifted.data() + 1);

    auto sumWith = [&](auto f) {
        long double s = 0;
        for (int n = 0; n < 1024; ++n)
            s += static_cast<long double>(x[n]) * f(n);
        return static_cast<double>(s);
    };
    const double tol = 1e-11;
    EXPECT_NEAR(y[0], sumWith([](int) { return 1.0L; }), tol);
    EXPECT_NEAR(y[1], sumWith([](int n) { return n % 2 ? -1.0L : 1.0L; }), tol);
    for (int k = 1; k < 512; ++k) {
        const double c =
            sumWith([k](int n) { return std::cos(2 * kPi * ((k * n) % 1024) / 1024); });
        const double s =
            sumWith([k](int n) { return std::sin(2 * kPi * ((k * n) % 1024) / 1024); });
        ASSERT_NEAR(y[2 * k], c, tol) << k;
        ASSERT_NEAR(y[2 * k + 1], s, tol) << k;
    }
    // The misaligned frame must give bit-identical results to the aligned one.
    EXPECT_TRUE(std::equal(y.begin(), y.end(), shifted.begin() + 1));
    EXPECT_EQ(shifted[0], 1e300);
}

// The table is zero at 0, 1/32767 at its centre 512, and symmetric as w[i] == w[1024 - i].
TEST(WindowTable, IsThePeriodicNuttallWindowScaledTo16Bit) {
    metrovox::EnsureWindowTable();
    const auto& w = metrovox::Window();
    EXPECT_NEAR(w[0], 0.0f, 1e-12);
    EXPECT_FLOAT_EQ(w[512], static_cast<float>(1.0 / 32767));
    EXPECT_FLOAT_EQ(w[256], static_cast<float>((0.355768 - 0.144232) / 32767));
    for (int i = 1; i < 512; ++i)
        ASSERT_EQ(w[i], w[1024 - i]) << i;
}

// Frames complete at samples 511 and 1023 and then every 512. Frame time in ms is the sample
// number times 1000 / 44100, so 511 gives about 11.59 ms. After four frames the ring row has
// advanced to 4.
TEST_F(SignalAnalysis, FramesCompleteAtSample511And1023AndEvery512Thereafter) {
    DetectorInstance d;
    std::vector<int> completed;
    for (int n = 1; n <= 2047; ++n) {
        if (d.AddSample(100.0f))
            completed.push_back(n);
    }
    EXPECT_EQ(completed, (std::vector<int>{511, 1023, 1535, 2047}));
    EXPECT_DOUBLE_EQ(d.frameTime(0), 511 * 1000.0 / 44100);
    EXPECT_NEAR(d.frameTime(0), 11.59, 0.005);
    EXPECT_DOUBLE_EQ(d.frameTime(1), 1023 * 1000.0 / 44100);
    EXPECT_EQ(d.ringRow(), 4);
}

// By the third frame the window spans only constant samples, so the power equals the squared
// window coefficients times the scaled level. For example bin 0 is (1024 * 0.355768 * 1000 /
// 32767) squared, and every bin from 4 up stays below 1e-9 of bin 3.
TEST_F(SignalAnalysis, AConstantFrameHasPowerOnlyInTheFirstFourBins) {
    DetectorInstance d;
    const double c = 1000.0;
    for (int n = 1; n <= 1535; ++n)
        d.AddSample(static_cast<float>(c));
    const auto& p = d.power();
    const double cs = c / 32767;
    const double expected[4] = {std::pow(1024 * 0.355768 * cs, 2), std::pow(512 * 0.487396 * cs, 2),
                                std::pow(512 * 0.144232 * cs, 2), std::pow(512 * 0.012604 * cs, 2)};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(p[k], expected[k], expected[k] * 1e-5) << k;
    for (int k = 4; k < 512; ++k)
        ASSERT_LT(p[k], expected[3] * 1e-9) << k;
}

// Silence must give zero energies without dividing by the maxima. Each of the four frames in 2047
// samples decays every maximum once, from 2.0 to 2.0 * 0.9995^4.
TEST_F(SignalAnalysis, SilenceGivesNoEnergyAndTheMaximaOnlyDecay) {
    BandMaxima().fill(2.0);
    DetectorInstance d;
    for (int n = 1; n <= 512 * 4 - 1; ++n)
        d.AddSample(0.0f);
    for (float p : d.power())
        ASSERT_EQ(p, 0.0f);
    for (int row = 0; row < 4; ++row) {
        for (float e : d.bandEnergies(row))
            ASSERT_EQ(e, 0.0f);
    }
    for (double m : BandMaxima())
        EXPECT_DOUBLE_EQ(m, 2.0 * std::pow(0.9995, 4));
}

// (ringRow + 15) % 16 is the row written last. A steady level makes each frame equal to its band's
// maximum, so both low bands read exactly 1.0.
TEST_F(SignalAnalysis, ASteadyBandReportsExactlyOneEveryFrame) {
    DetectorInstance d;
    for (int n = 1; n <= 1535 + 512 * 20; ++n) {
        // The first, half-empty frame leaks into many bins; start from fresh maxima once
        // the frames are whole (window entry 0 is 0, so the 1023rd sample's frame is).
        if (n == 1023)
            BandMaxima().fill(0.0);
        if (d.AddSample(5000.0f) && n >= 1023) {
            const int row = (d.ringRow() + 15) % 16;
            ASSERT_EQ(d.bandEnergies(row)[0], 1.0f) << n;  // bins 0 and 1: steady
            ASSERT_EQ(d.bandEnergies(row)[1], 1.0f) << n;  // bins 2 and 3: steady
        }
    }
}

// One second of a loud tone sets band 6's maximum; then the tone drops to a quarter. Entries from
// 4 on are the frames that hold only the quiet tone; each reads about 0.25 and exceeds the one
// before by 1/0.9995 as the maximum decays.
TEST_F(SignalAnalysis, AFallingBandIsMeasuredAgainstTheDecayingMaximum) {
    DetectorInstance d;
    auto tone = [](int n, double amp) {
        return static_cast<float>(amp * std::sin(2 * kPi * 1000.0 * n / 44100));
    };
    int n = 0;
    for (; n < 44100; ++n)
        d.AddSample(tone(n, 16000));  // 1 kHz: bin 23, band 6
    std::vector<float> energies;
    for (; n < 44100 + 512 * 10; ++n) {
        if (d.AddSample(tone(n, 4000)))
            energies.push_back(d.bandEnergies((d.ringRow() + 15) % 16)[6]);
    }
    // Once the frames hold only the quiet tone, each frame divides the same sum by a
    // maximum that has decayed once more.
    ASSERT_GE(energies.size(), 8u);
    for (size_t i = 4; i + 1 < energies.size(); ++i) {
        EXPECT_NEAR(energies[i + 1] / energies[i], 1.0 / 0.9995, 1e-4) << i;
        EXPECT_NEAR(energies[i], 0.25, 0.01);
    }
}

TEST_F(SignalAnalysis, DetectorsShareTheBandMaxima) {
    // A tone that drops from 16000 to 3000 at sample 30000, with 300-sample bursts every 11025
    // samples that give the onset channels something to track.
    auto sample = [](int n) {
        const double amp = n < 30000 ? 16000 : 3000;
        return static_cast<float>(amp * std::sin(2 * kPi * 1000.0 * n / 44100) +
                                  ((n % 11025) < 300 ? 20000.0 : 0.0));
    };
    const int total = 44100 * 2;
    auto alone = std::make_unique<DetectorInstance>();
    std::vector<float> aloneEnergy;
    std::vector<std::array<float, 512>> alonePower;
    for (int n = 0; n < total; ++n) {
        if (alone->AddSample(sample(n))) {
            aloneEnergy.push_back(alone->bandEnergies((alone->ringRow() + 15) % 16)[6]);
            alonePower.push_back(alone->power());
        }
    }

    // The lone run has already raised the maxima, so they are reset before the paired run starts
    // from the same state.
    BandMaxima().fill(0.0);
    auto a = std::make_unique<DetectorInstance>();
    auto b = std::make_unique<DetectorInstance>();
    size_t frame = 0;
    int higher = 0;
    for (int n = 0; n < total; ++n) {
        const bool fa = a->AddSample(sample(n));
        const bool fb = b->AddSample(sample(n));
        ASSERT_EQ(fa, fb);
        if (!fa)
            continue;
        const float ea = a->bandEnergies((a->ringRow() + 15) % 16)[6];
        const float eb = b->bandEnergies((b->ringRow() + 15) % 16)[6];
        // The raw spectra do not depend on the other detector.
        ASSERT_EQ(a->power(), alonePower[frame]);
        ASSERT_EQ(b->power(), alonePower[frame]);
        // The shared maxima decay twice per pair of frames: while the band falls, the
        // second detector reads more than the first, and the first more than one alone.
        if (n > 40000 && ea < 0.99f) {
            EXPECT_GT(eb, ea);
            EXPECT_GT(ea, aloneEnergy[frame]);
            ++higher;
        }
        ++frame;
    }
    EXPECT_GT(higher, 20);
    // The onset channels read the raw spectrum only, so they agree with the lone one.
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(a->tracker().channel(c).history(), alone->tracker().channel(c).history());
        EXPECT_EQ(a->tracker().channel(c).tempo(), alone->tracker().channel(c).tempo());
    }
}

TEST_F(SignalAnalysis, TheSampleCounterWrapsAndTheTrackerResets) {
    DetectorInstance d;
    for (int n = 0; n < 44100 * 12; ++n) {
        d.AddSample((n % 22050) < 200 ? 20000.0f : 0.0f);
        // The loop stops just after a frame completes past 10 s of clicks, so the tracker has a
        // tempo when the counter is forced.
        if (d.sampleCounter() % 512 == 511 && n > 44100 * 10)
            break;
    }
    ASSERT_GT(d.tracker().tempo(), 0.0f);
    // Setting the counter one short of the wrap makes the next sample bring it to 0. Frames then
    // complete at 511 again, frame time restarts at about 11.59 ms, and the tracker's tempo, beat
    // index and scores are cleared.
    d.SetSampleCounterForTesting(metrovox::kSampleCounterWrap - 1);
    d.AddSample(0.0f);
    EXPECT_EQ(d.sampleCounter(), 0);
    for (int n = 1; n < 511; ++n)
        EXPECT_FALSE(d.AddSample(0.0f));
    ASSERT_TRUE(d.AddSample(0.0f));
    EXPECT_DOUBLE_EQ(d.frameTime((d.ringRow() + 15) % 16), 511 * 1000.0 / 44100);
    EXPECT_EQ(d.tracker().tempo(), 0.0f);
    EXPECT_EQ(d.tracker().beatIndex(), 0);
    EXPECT_EQ(d.tracker().channel(0).score(), 0);
}

TEST_F(SignalAnalysis, SamplesThatAreNotNumbersCountAsSilence) {
    auto click = [](int n) { return (n % 22050) < 200 ? 20000.0f : 0.0f; };
    DetectorInstance clean, dirty;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int n = 0; n < 44100 * 8; ++n) {
        // The clean run feeds 0 where the dirty one has NaN and -NaN, and 1.0e6 where it has
        // infinity. Equal spectra show NaN counts as silence and infinity acts as a sample of
        // 1.0e6.
        clean.AddSample(n == 30000 || n == 30001 ? 0.0f : n == 50000 ? 1.0e6f : click(n));
        float s = click(n);
        if (n == 30000)
            s = nan;
        if (n == 30001)
            s = -nan;
        if (n == 50000)
            s = inf;
        if (dirty.AddSample(s)) {
            ASSERT_EQ(dirty.power(), clean.power()) << n;
        }
    }
    ASSERT_GT(clean.tracker().tempo(), 0.0f);
    EXPECT_EQ(dirty.tracker().tempo(), clean.tracker().tempo());
    EXPECT_EQ(dirty.tracker().lastBeatTime(), clean.tracker().lastBeatTime());
}

}  // namespace
