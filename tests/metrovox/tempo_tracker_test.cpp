/*
 * Tests metrovox::TempoTracker from the outside in three ways. Onset trains are pushed straight
 * into its channels with Train, Consensus passes are run at chosen times, and whole frames of band
 * power are fed through Update by FeedSpikes. The checks cover how channels vote and share votes,
 * how a winner is adopted on a later pass, how confidence is capped and decays, when a silent
 * channel expires, how beats are counted and spaced, the comb fallback, and the reset when time
 * runs backwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "metrovox/tempo_tracker.h"

namespace {

using metrovox::TempoTracker;

// At 44100 Hz one sample lasts about 0.022676 ms.
constexpr double kMsPerSample = 1000.0 / 44100;

// Frames are 512 samples long and are stamped with their last sample: frame 0 at sample 511 is
// about 11.59 ms, frame 1 at sample 1023 about 23.20 ms, and frames are about 11.61 ms apart.
double FrameTime(int n) {
    return (511 + 512.0 * n) * kMsPerSample;
}

// Each test builds its own tracker with default options, so no state carries over between tests.
TempoTracker Tracker() {
    return TempoTracker(metrovox::TempoTrackerOptions{});
}

// Onsets at first, first + period, ... up to `count` of them.
void Train(metrovox::OnsetChannel& c, double first, double period, int count) {
    // For example, first 1000, period 500 and count 10 give onsets at 1000, 1500, ..., 5500 ms,
    // and 5500 becomes the channel's newest onset.
    for (int i = 0; i < count; ++i)
        c.PushOnset(first + i * period);
}

// A beat is recorded at the frame time when lastBeatTime changed, together with beatIndex at that
// moment.
struct Beat {
    double time;
    int index;
};

// Feeds frames 0 .. frames-1 whose power bins 0 to 5 spike once per `period` ms (in
// the first frame at or after each multiple), and records every beat.
std::vector<Beat> FeedSpikes(TempoTracker& tracker, double period, int frames,
                             std::vector<double>* adoptedAt = nullptr) {
    std::vector<Beat> beats;
    std::array<float, 6> power{};
    std::array<float, 16> bands{};
    float tempo = 0.0f;
    for (int n = 0; n < frames; ++n) {
        const double t = FrameTime(n);
        // A frame spikes when a multiple of `period` lies between its time and the previous
        // frame's time. With a period of 500, frame 42 is at 499.2 ms and frame 43 at 510.8 ms, so
        // frame 43 is the first spike. Frame 0 never spikes.
        const bool spike = n > 0 && std::floor(t / period) != std::floor(FrameTime(n - 1) / period);
        power.fill(spike ? 1000.0f : 0.0f);
        const double before = tracker.lastBeatTime();
        // The 16 band values stay at zero, so only the six power bins carry the spikes.
        tracker.Update(power.data(), t, bands.data(), 16);
        if (tracker.lastBeatTime() != before)
            beats.push_back({t, tracker.beatIndex()});
        // `tempo` still holds the previous frame's value, so this records each frame where the
        // tempo goes from 0 to a positive value.
        if (adoptedAt && tempo == 0.0f && tracker.tempo() > 0.0f)
            adoptedAt->push_back(t);
        tempo = tracker.tempo();
    }
    return beats;
}

TEST(TempoTracker, WithoutChannelTempoEveryPassAdoptsZero) {
    // With no onsets in any channel, five passes 600 ms apart never produce a tempo or a
    // confidence.
    TempoTracker tracker = Tracker();
    for (int i = 1; i <= 5; ++i)
        tracker.Consensus(600.0 * i);
    EXPECT_EQ(tracker.tempo(), 0.0f);
    EXPECT_EQ(tracker.confidence(), 0.0f);
}

TEST(TempoTracker, EqualVotesCloseTogetherAreAveragedOnTheSecondPass) {
    // A 121.5 BPM channel is averaged with the 120 BPM one: (120 + 121.5) / 2 = 120.75. At 122.5
    // BPM there is no averaging, and channel 0's 120 is adopted.
    for (const auto& [other, expected] : {std::pair{121.5, 120.75f}, std::pair{122.5, 120.0f}}) {
        TempoTracker tracker = Tracker();
        Train(tracker.channel(0), 1000.0, 500.0, 10);
        // At 121.5 BPM the period is about 493.83 ms, and the train starts at two periods.
        const double p = 60000.0 / other;
        Train(tracker.channel(1), 2 * p, p, 10);
        ASSERT_FLOAT_EQ(tracker.channel(0).tempo(), 120.0f);
        ASSERT_NEAR(tracker.channel(1).tempo(), other, 1e-3);
        // The scores must tie, so that both channels get equal votes.
        ASSERT_EQ(tracker.channel(0).score(), tracker.channel(1).score());

        const int score = tracker.channel(0).score();
        tracker.Consensus(6000.0);
        EXPECT_EQ(tracker.votes(0), score);
        EXPECT_EQ(tracker.votes(1), score);
        EXPECT_EQ(tracker.tempo(), 0.0f);  // the first pass only remembers the winner
        tracker.Consensus(6600.0);
        EXPECT_NEAR(tracker.tempo(), expected, 1e-4) << other;
        // The confidence is the winner's vote count, here the shared score.
        EXPECT_EQ(tracker.confidence(), static_cast<float>(score));
        EXPECT_EQ(tracker.anchor(), tracker.channel(0).anchor());
    }
}

TEST(TempoTracker, AgreeingChannelsShareVotesAndConfidenceIsCappedAt99) {
    TempoTracker tracker = Tracker();
    for (int c = 0; c < 6; ++c)
        Train(tracker.channel(c), 1000.0, 500.0, 60);
    const int score = tracker.channel(0).score();
    tracker.Consensus(31000.0);
    // Each channel keeps its own score and gets half of each of the five agreeing channels'
    // scores, using integer halving. A score of 40 would give 40 + 5 * 20 = 140 votes.
    EXPECT_EQ(tracker.votes(3), score + 5 * (score / 2));
    tracker.Consensus(31600.0);
    EXPECT_FLOAT_EQ(tracker.tempo(), 120.0f);
    // The votes are well above 99, but the confidence stops at 99.
    EXPECT_EQ(tracker.confidence(), 99.0f);

    // No more adoptions: the confidence falls by 0.3 per pass above 30.
    for (int c = 0; c < 6; ++c)
        tracker.channel(c).Reset();
    tracker.Consensus(32200.0);
    // The first decaying pass gives 99 - 0.3 = 98.7.
    EXPECT_NEAR(tracker.confidence(), 98.7f, 1e-4);
    tracker.Consensus(32800.0);
    EXPECT_NEAR(tracker.confidence(), 98.4f, 1e-4);
    // The tempo is kept while the confidence decays.
    EXPECT_FLOAT_EQ(tracker.tempo(), 120.0f);
}

TEST(TempoTracker, ConfidenceFallsBy012AtOrBelow30UntilTheEmptyWinnerIsAdopted) {
    TempoTracker tracker = Tracker();
    // A single channel with 10 onsets wins with a score of 30 or less, so the slower decay
    // applies.
    Train(tracker.channel(0), 1000.0, 500.0, 10);
    tracker.Consensus(6000.0);
    tracker.Consensus(6600.0);
    const float start = tracker.confidence();
    ASSERT_EQ(start, static_cast<float>(tracker.channel(0).score()));
    ASSERT_LE(start, 30.0f);
    tracker.channel(0).Reset();
    int passes = 0;
    double t = 7200.0;
    // The 200-pass limit stops the loop if the tempo were never dropped.
    while (tracker.tempo() > 0.0f && passes < 200) {
        tracker.Consensus(t += 600.0);
        ++passes;
        if (tracker.tempo() > 0.0f) {
            ASSERT_NEAR(tracker.confidence(), start - 0.12f * passes, 1e-3);
        }
    }
    // The first pass that brings the confidence to 0 or below adopts the empty winner.
    EXPECT_EQ(passes, static_cast<int>(std::floor(start / 0.12)) + 1);
    // For example, with a start of 20, 166 passes leave 0.08, and pass 167 reaches -0.04 and
    // adopts the empty winner. Adopting it sets the confidence to exactly 0 and the tempo to 0.
    EXPECT_EQ(tracker.confidence(), 0.0f);
}

TEST(TempoTracker, AChannelSilentFor30SecondsLosesHistoryAndScore) {
    TempoTracker tracker = Tracker();
    Train(tracker.channel(0), 1000.0, 500.0, 10);
    const double newest = tracker.channel(0).newestOnset();
    const int score = tracker.channel(0).score();
    ASSERT_GT(score, 0);
    // A pass exactly 30000 ms after the newest onset still keeps the channel; only a later pass
    // clears it.
    tracker.Consensus(newest + 30000.0);
    EXPECT_EQ(tracker.channel(0).score(), score);
    tracker.Consensus(newest + 30001.0);
    EXPECT_EQ(tracker.votes(0), score);  // this pass's votes stand
    EXPECT_EQ(tracker.channel(0).score(), 0);
    EXPECT_EQ(tracker.channel(0).newestOnset(), 0.0);
    // Expiry clears the score and the newest onset but leaves the channel's tempo.
    EXPECT_FLOAT_EQ(tracker.channel(0).tempo(), 120.0f);
    tracker.Consensus(newest + 30600.0);
    // On the next pass the cleared channel has no votes to give.
    EXPECT_EQ(tracker.votes(0), 0);
}

TEST(TempoTracker, BeatsCountOneToFourOnePeriodApart) {
    TempoTracker tracker = Tracker();
    std::vector<double> adopted;
    // 1300 frames cover about 15.1 s of 500 ms spikes.
    const auto beats = FeedSpikes(tracker, 500.0, 1300, &adopted);
    EXPECT_NEAR(tracker.tempo(), 120.0f, 1.0f);
    ASSERT_EQ(adopted.size(), 1u);
    ASSERT_GT(beats.size(), 20u);
    // The frame that adopts the first tempo counts the first beat.
    EXPECT_EQ(beats[0].time, adopted[0]);
    EXPECT_EQ(beats[0].index, 1);
    // After the first beat, which falls on the adopting frame, beats follow the grid in
    // whole frames.
    for (size_t i = 1; i < beats.size(); ++i) {
        // Beat indices cycle 1, 2, 3, 4, 1, ...
        EXPECT_EQ(beats[i].index, beats[i - 1].index % 4 + 1);
        if (i >= 2) {
            // The 12 ms tolerance is about one frame, since beats land on frame times.
            EXPECT_NEAR(beats[i].time - beats[i - 1].time, 500.0, 12.0);
        }
    }
}

TEST(TempoTracker, BeatsAreNeverUnder200MsApart) {
    TempoTracker tracker = Tracker();
    // Raising the upper bound to 500 BPM lets a 150 ms period, 60000 / 150 = 400 BPM, be adopted.
    tracker.SetBounds(80, 500);
    const auto beats = FeedSpikes(tracker, 150.0, 1300);
    EXPECT_NEAR(tracker.tempo(), 400.0f, 10.0f);
    ASSERT_GT(beats.size(), 20u);
    for (size_t i = 1; i < beats.size(); ++i) {
        // The beats still keep a 200 ms minimum gap even though the tempo's period is shorter.
        EXPECT_GE(beats[i].time - beats[i - 1].time, 200.0);
        EXPECT_EQ(beats[i].index, beats[i - 1].index % 4 + 1);
    }
}

TEST(TempoTracker, TheFallbackTakesTheMostRegularCombWhenConfidenceIsLow) {
    TempoTracker tracker = Tracker();
    // The returned value is true here.
    EXPECT_TRUE(tracker.SetFallback(1.0));
    std::array<float, 6> power{};
    std::array<float, 16> bands{};
    int frames = 0;
    for (; frames < 4000 && tracker.tempo() == 0.0f; ++frames) {
        const double t = FrameTime(frames);
        // Every 2000 ms the first few frames get band value 1.0 and the rest 0.1. Power stays
        // zero, so the channels get no onsets and only the combs can find a tempo.
        bands.fill(std::fmod(t, 2000.0) < 50.0 ? 1.0f : 0.1f);
        tracker.Update(power.data(), t, bands.data(), 16);
    }
    EXPECT_NEAR(tracker.tempo(), 119.76f, 0.01f);
    // The fallback's adoption sets the confidence to 12 and the anchor to 0.
    EXPECT_EQ(tracker.confidence(), 12.0f);
    EXPECT_EQ(tracker.anchor(), 0.0);
    // The fallback adopts a tempo about 30.5 s into the stream.
    EXPECT_NEAR(FrameTime(frames - 1), 30500.0, 600.0);
    EXPECT_EQ(tracker.comb(15).score(), -1);  // band 15 is never fed
    EXPECT_GT(tracker.comb(0).score(), 0);
}

TEST(TempoTracker, WithoutTheFallbackTheCombsStayIdle) {
    TempoTracker tracker = Tracker();
    std::array<float, 6> power{};
    std::array<float, 16> bands{};
    bands.fill(0.5f);
    for (int n = 0; n < 100; ++n)
        tracker.Update(power.data(), FrameTime(n), bands.data(), 16);
    // With the fallback off, Update never writes to the combs, so their write index stays -1.
    EXPECT_EQ(tracker.comb(0).writeIndex(), -1);
    EXPECT_FALSE(tracker.SetFallback(0.5));
}

TEST(TempoTracker, ResetKeepsFallbackAndBoundsAndTimeGoingBackResets) {
    TempoTracker tracker = Tracker();
    tracker.SetBounds(100, 150);
    tracker.SetFallback(1.0);
    // 500 ms spikes are 120 BPM, which lies inside the 100 to 150 bounds.
    FeedSpikes(tracker, 500.0, 600);
    ASSERT_GT(tracker.tempo(), 0.0f);
    ASSERT_GT(tracker.beatIndex(), 0);
    std::array<float, 6> power{};
    std::array<float, 16> bands{};
    // A frame time earlier than the last frame fed resets the tracker's tempo, beat, confidence
    // and channels.
    tracker.Update(power.data(), FrameTime(3), bands.data(), 16);
    EXPECT_EQ(tracker.tempo(), 0.0f);
    EXPECT_EQ(tracker.beatIndex(), 0);
    EXPECT_EQ(tracker.lastBeatTime(), 0.0);
    EXPECT_EQ(tracker.confidence(), 0.0f);
    EXPECT_EQ(tracker.channel(2).score(), 0);
    // The reset keeps the fallback setting and the bounds in the tracker, its channels and its
    // combs.
    EXPECT_TRUE(tracker.fallback());
    EXPECT_EQ(tracker.channel(2).lowerBound(), 100.0f);
    EXPECT_EQ(tracker.comb(2).lowerBound(), 100);
    EXPECT_EQ(tracker.lowerBound(), 100);
}

}  // namespace
