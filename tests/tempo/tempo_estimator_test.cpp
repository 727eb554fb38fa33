#include "tempo/tempo_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>

#include "support/fixtures.h"
#include "tempo/metrical_level.h"
#include "tempo/power_spectrum.h"

namespace pulsegrid {
namespace {

using fixtures::Pcm;

TempoEstimate EstimateAll(const Pcm& pcm, std::size_t chunk = 0) {
    TempoEstimator estimator(pcm.rate, pcm.channels);
    const std::size_t frames = pcm.frames();
    if (chunk == 0)
        chunk = frames;
    for (std::size_t at = 0; at < frames; at += chunk) {
        const std::size_t n = std::min(chunk, frames - at);
        estimator.Feed(pcm.samples.data() + at * pcm.channels, n);
    }
    return estimator.Finish();
}

enum class Hit { kThump, kTick, kHat, kSoftHat };

struct Note {
    double at;  // in beats from the start of the pattern
    Hit hit;
};

// A repeating pattern of `length` beats at `bpm`, mono 44.1 kHz: a low thump (kick),
// a high tick (a rim or a light snare), or a short hi-hat in the treble (a soft one
// 26 dB below).
Pcm SynthPattern(double bpm, double seconds, double length, const std::vector<Note>& notes) {
    Pcm pcm;
    pcm.rate = 44100;
    pcm.channels = 1;
    pcm.samples.assign(static_cast<std::size_t>(seconds * pcm.rate), 0);
    const double beat = 60.0 / bpm;
    for (double bar = 0; bar * beat < seconds; bar += length) {
        for (const Note& note : notes) {
            const auto start = static_cast<std::size_t>((bar + note.at) * beat * pcm.rate);
            for (std::size_t i = 0; i < 6000 && start + i < pcm.samples.size(); ++i) {
                const double s = static_cast<double>(i) / pcm.rate;
                double v = 0;
                switch (note.hit) {
                    case Hit::kThump:
                        v = 20000 * std::sin(2 * std::numbers::pi * 80 * s) * std::exp(-s * 15);
                        break;
                    case Hit::kTick:
                        v = 6000 * std::sin(2 * std::numbers::pi * 2500 * s) * std::exp(-s * 80);
                        break;
                    case Hit::kHat:
                    case Hit::kSoftHat:
                        v = (note.hit == Hit::kHat ? 3000 : 150) *
                            std::sin(2 * std::numbers::pi * 11025 * s) * std::exp(-s * 120);
                        break;
                }
                pcm.samples[start + i] = static_cast<int16_t>(pcm.samples[start + i] + v);
            }
        }
    }
    return pcm;
}

// A bar of 3/4: a low thump on the first beat, lighter high ticks on the other two.
Pcm SynthWaltz(double bpm, double seconds) {
    return SynthPattern(bpm, seconds, 3, {{0, Hit::kThump}, {1, Hit::kTick}, {2, Hit::kTick}});
}

void ExpectNear(double bpm, double expected) {
    EXPECT_NEAR(bpm, expected, expected * 0.02) << "expected " << expected << " BPM";
}

TEST(TempoEstimator, DrumsAtTheWrittenTempoWithBeatsOnTheGrid) {
    for (double bpm : {90.0, 120.0, 140.0, 174.0}) {
        SCOPED_TRACE(bpm);
        const TempoEstimate e = EstimateAll(fixtures::SynthDrums(bpm, 24.0));
        ASSERT_EQ(e.outcome, TempoOutcome::kTempo);
        ExpectNear(e.bpm, bpm);
        EXPECT_EQ(e.beatsPerBar, 4);
        EXPECT_GT(e.confidence, 0.5);
        EXPECT_LE(e.confidence, 1.0);
        // One beat per period over the stream, each on a kick or snare.
        const double period = 60.0 / bpm;
        ASSERT_GE(e.beats.size(), static_cast<std::size_t>(24.0 / period) - 2);
        for (double beat : e.beats) {
            const double offGrid = std::remainder(beat, period);
            EXPECT_LT(std::abs(offGrid), 0.03) << "beat at " << beat;
        }
    }
}

TEST(TempoEstimator, OtherRatesAndChannelCounts) {
    // Mono at 22.05 kHz and stereo at 48 kHz measure the same tempo.
    ExpectNear(EstimateAll(fixtures::SynthDrums(128, 20.0, 22050, 1)).bpm, 128);
    ExpectNear(EstimateAll(fixtures::SynthDrums(105, 20.0, 48000, 2)).bpm, 105);
}

TEST(TempoEstimator, ClicksGiveBeatTimesAtTheClicks) {
    const double offset = 0.31;
    const TempoEstimate e = EstimateAll(fixtures::SynthClicks(100, 20.0, 44100, 1, offset));
    ASSERT_EQ(e.outcome, TempoOutcome::kTempo);
    ExpectNear(e.bpm, 100);
    ASSERT_FALSE(e.beats.empty());
    for (double beat : e.beats)
        EXPECT_LT(std::abs(std::remainder(beat - offset, 0.6)), 0.015) << "beat at " << beat;
}

TEST(TempoEstimator, ThreeFourTimeCountsTheQuarterNotesNotTheHalfBar) {
    for (double bpm : {96.0, 150.0}) {
        SCOPED_TRACE(bpm);
        const TempoEstimate e = EstimateAll(SynthWaltz(bpm, 30.0));
        ASSERT_EQ(e.outcome, TempoOutcome::kTempo);
        ExpectNear(e.bpm, bpm);
        // Bars of three, each beginning on the thump.
        EXPECT_EQ(e.beatsPerBar, 3);
        const double bar = 3 * 60.0 / bpm;
        for (std::size_t i = e.firstDownbeat; i < e.beats.size(); i += 3)
            EXPECT_LT(std::abs(std::remainder(e.beats[i], bar)), 0.03)
                << "downbeat at " << e.beats[i];
    }
}

TEST(TempoEstimator, CompoundTimeCountsQuarterNotesAndSwingDoesNot) {
    // 6/8 written at 135 quarter notes a minute: a thump on each dotted-quarter pulse
    // (90 a minute), a tick on the second, a hi-hat on every eighth. What is tagged is
    // the quarter note, and the beats fall on every second eighth.
    std::vector<Note> sixEight = {{0, Hit::kThump}, {1.5, Hit::kThump}};
    for (int eighth = 0; eighth < 6; ++eighth)
        sixEight.push_back({eighth * 0.5, Hit::kHat});
    const TempoEstimate compound = EstimateAll(SynthPattern(135, 30.0, 3, sixEight));
    ASSERT_EQ(compound.outcome, TempoOutcome::kTempo);
    ExpectNear(compound.bpm, 135);
    ASSERT_GT(compound.beats.size(), 40u);
    const double quarter = 60.0 / 135;
    for (double beat : compound.beats)
        EXPECT_LT(std::abs(std::remainder(beat, quarter)), 0.03) << "beat at " << beat;
    EXPECT_EQ(compound.beatsPerBar, 3) << "a bar of 6/8 holds three quarter notes";

    // A loud cymbal on the pulses above soft, even eighths is compound time still.
    std::vector<Note> accented = {
        {0, Hit::kThump}, {1.5, Hit::kThump}, {0, Hit::kHat}, {1.5, Hit::kHat}};
    for (int eighth = 0; eighth < 6; ++eighth)
        accented.push_back({eighth * 0.5, Hit::kSoftHat});
    ExpectNear(EstimateAll(SynthPattern(150, 30.0, 3, accented)).bpm, 150);

    // Sixteenths of 6/8 fill every sixth of the pulse, its half too; sixteenths of
    // 2/4 at the same pulse, every quarter of it. Only the first is compound time.
    std::vector<Note> sixteenths = {{0, Hit::kThump}, {1.5, Hit::kThump}};
    for (int k = 0; k < 12; ++k)
        sixteenths.push_back({k * 0.25, Hit::kHat});
    ExpectNear(EstimateAll(SynthPattern(130, 30.0, 3, sixteenths)).bpm, 130);
    std::vector<Note> twoFour = {{0, Hit::kThump}, {1, Hit::kThump}};
    for (int k = 0; k < 8; ++k)
        twoFour.push_back({k * 0.25, Hit::kHat});
    ExpectNear(EstimateAll(SynthPattern(87, 30.0, 2, twoFour)).bpm, 87);

    // Swung 4/4 at 100: the off-beat hat two thirds into each beat, no third note. It
    // stays at its quarter notes.
    std::vector<Note> swung = {
        {0, Hit::kThump}, {1, Hit::kTick}, {2, Hit::kThump}, {3, Hit::kTick}};
    for (int beat = 0; beat < 4; ++beat) {
        swung.push_back({beat + 0.0, Hit::kHat});
        swung.push_back({beat + 2.0 / 3.0, Hit::kHat});
    }
    ExpectNear(EstimateAll(SynthPattern(100, 30.0, 4, swung)).bpm, 100);
}

TEST(TempoEstimator, AQuietEndingAfterALoudSongDoesNotOutweighIt) {
    // Loud drums at 120, then the same drums 40 dB down at 90 for the last twelve
    // seconds, as a quiet coda. A quiet stretch compared with the loud one before it
    // must not count for more than the song: every lag is a correlation, at most 1.
    Pcm pcm = fixtures::SynthDrums(120, 24.0, 44100, 1);
    const Pcm coda = fixtures::SynthDrums(90, 12.0, 44100, 1);
    for (int16_t v : coda.samples)
        pcm.samples.push_back(static_cast<int16_t>(v / 100));
    TempoEstimator estimator(pcm.rate, pcm.channels);
    estimator.Feed(pcm.samples.data(), pcm.frames());
    const TempoEstimate e = estimator.Finish();
    ASSERT_EQ(e.outcome, TempoOutcome::kTempo);
    ExpectNear(e.bpm, 120);
    const std::vector<double>& periodicity = estimator.periodicity();
    ASSERT_FALSE(periodicity.empty());
    EXPECT_LE(*std::max_element(periodicity.begin(), periodicity.end()), 1.0 + 1e-9);
}

TEST(BeatProfile, EvenSixthsAreCompoundAndAFewLoudOnesAreNot) {
    // Eighths and sixteenths of 6/8 at every sixth of the pulse, alike, none at its
    // quarters: compound. A swung figure tracked off its beat: two loud sixths and
    // the half among faint smear, which must not pass for that grid.
    const BeatProfile even = {0.40, 0.03, 0.07, 0, 0.07, 0, 0.08, 0, 0.09, 0, 0.09, 0.05};
    EXPECT_TRUE(DividedInThree(even));
    const BeatProfile swungOffBeat = {0.14, 0.01, 0.09, 0,     0.47, 0.35,
                                      0.49, 0.04, 0.03, 0.005, 0.03, 0.004};
    EXPECT_FALSE(DividedInThree(swungOffBeat));
}

TEST(TempoEstimator, ASlowPulseWhoseBarsRepeatMoreStronglyIsStillFound) {
    // A slow pulse, loud and soft in turn: the two-beat bar repeats far more strongly
    // than the beat, and nothing at all happens at the common tempos between them.
    // That must neither pull the choice to an empty period nor end in "no pulse".
    for (double bpm : {36.7, 40.0}) {
        SCOPED_TRACE(bpm);
        const TempoEstimate e = EstimateAll(
            SynthPattern(bpm, 40.0, 2, {{0, Hit::kThump}, {0, Hit::kHat}, {1, Hit::kTick}}));
        ASSERT_EQ(e.outcome, TempoOutcome::kTempo);
        ExpectNear(e.bpm, bpm);
    }
}

TEST(TempoEstimator, FastFiveFourCountsItsBeatsNotHalfItsBar) {
    // 5/4 grouped two and three: thumps on one and three, ticks on two and on the
    // off-beat of four, soft off-beat hats. Its bar repeats strongly, and half of it
    // lies where tempos are common; the beat is what is tagged.
    std::vector<Note> twoThree = {
        {0, Hit::kThump}, {2, Hit::kThump}, {1, Hit::kTick}, {3.5, Hit::kTick}};
    for (int beat = 0; beat < 5; ++beat)
        twoThree.push_back({beat + 0.5, Hit::kSoftHat});
    for (double bpm : {170.0, 190.0}) {
        SCOPED_TRACE(bpm);
        ExpectNear(EstimateAll(SynthPattern(bpm, 40.0, 5, twoThree)).bpm, bpm);
    }
}

TEST(ChooseTempo, AFaintBeatIsKeptWhereNoLevelAboveOrBesideItStandsOutOfChance) {
    // A whole-file periodicity with a faint beat at 112 BPM, just above what chance
    // gives over its frames, a strong bar of three beats and a trace at two thirds of
    // the beat that is below chance. Neither the period where the bar is two beats
    // (nothing repeats there) nor the trace is the beat, and the beat is no "no pulse".
    const double frameRate = 172.0;
    const std::size_t frames = 8100;  // chance reaches 4.5 / 90 = 0.05
    const double beat = 60.0 * frameRate / 112.0;
    std::vector<double> periodicity(700, 0.0);
    periodicity[0] = 1.0;
    for (const auto& [lag, value] :
         {std::pair{beat, 0.06}, {3 * beat, 0.15}, {2 * beat / 3, 0.04}}) {
        for (int d = -2; d <= 2; ++d) {
            const auto at = static_cast<std::size_t>(std::lround(lag)) + d;
            periodicity[at] = std::max(periodicity[at], value * (1.0 - 0.2 * std::abs(d)));
        }
    }
    const std::optional<TempoChoice> choice = ChooseTempo(periodicity, frameRate, frames);
    ASSERT_TRUE(choice.has_value());
    ExpectNear(choice->bpm, 112.0);
}

TEST(TempoEstimator, NoTempoWithItsReason) {
    Pcm silence;
    silence.samples.assign(20 * 44100 * 2, 0);
    EXPECT_EQ(EstimateAll(silence).outcome, TempoOutcome::kSilence);

    // A steady tone has no onsets; white noise has onsets everywhere and no pulse.
    EXPECT_EQ(EstimateAll(fixtures::SynthTone(440, 20.0)).outcome, TempoOutcome::kNoPulse);
    Pcm noise;
    noise.channels = 1;
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0, 4000);
    for (int i = 0; i < 20 * 44100; ++i)
        noise.samples.push_back(static_cast<int16_t>(std::clamp(gauss(random), -32768.0, 32767.0)));
    const TempoEstimate noisy = EstimateAll(noise);
    EXPECT_EQ(noisy.outcome, TempoOutcome::kNoPulse) << noisy.bpm;
    EXPECT_EQ(noisy.bpm, 0);

    const TempoEstimate brief = EstimateAll(fixtures::SynthDrums(120, 2.0));
    EXPECT_EQ(brief.outcome, TempoOutcome::kTooShort);
    EXPECT_STREQ(TempoOutcomeText(brief.outcome), "too short to measure");

    EXPECT_THROW(TempoEstimator(0, 2), std::invalid_argument);
    EXPECT_THROW(TempoEstimator(44100, 0), std::invalid_argument);
}

TEST(TempoEstimator, BufferSizesDoNotChangeTheResult) {
    const Pcm drums = fixtures::SynthDrums(133, 15.0);
    const TempoEstimate whole = EstimateAll(drums);
    for (std::size_t chunk : {1, 7, 333, 1152, 4097}) {
        SCOPED_TRACE(chunk);
        const TempoEstimate pieces = EstimateAll(drums, chunk);
        EXPECT_EQ(pieces.bpm, whole.bpm);
        EXPECT_EQ(pieces.confidence, whole.confidence);
        EXPECT_EQ(pieces.beats, whole.beats);
    }
    // Float samples on the scale -1 to 1 are the same sound.
    TempoEstimator floats(drums.rate, drums.channels);
    std::vector<float> scaled;
    for (int16_t v : drums.samples)
        scaled.push_back(static_cast<float>(v) / 32768.0f);
    floats.Feed(scaled.data(), drums.frames());
    const TempoEstimate fromFloats = floats.Finish();
    EXPECT_EQ(fromFloats.bpm, whole.bpm);
    EXPECT_EQ(fromFloats.beats, whole.beats);
}

TEST(PowerSpectrum, MatchesTheDirectTransform) {
    const std::size_t n = 64;
    std::vector<float> input(n);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1, 1);
    for (float& v : input)
        v = uniform(random);
    PowerSpectrum spectrum(n);
    std::vector<float> power(n / 2 + 1);
    spectrum.Compute(input.data(), power.data());
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += static_cast<double>(input[i]) *
                   std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * i) / n);
        EXPECT_NEAR(power[k], std::norm(sum), 1e-3 * (1 + std::norm(sum))) << "bin " << k;
    }
    EXPECT_THROW(PowerSpectrum(48), std::invalid_argument);
}

}  // namespace
}  // namespace pulsegrid
