#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "metrovox/bar_comb.h"

namespace {

using metrovox::BarComb;

constexpr double kMsPerSample = 1000.0 / 44100;

double FrameTime(int n) {
    return (511 + 512.0 * n) * kMsPerSample;
}

// Feeds frames from stream start until the first window completes; returns the frame
// count used.
int FeedFirstWindow(BarComb& comb, const std::function<double(double)>& energy) {
    for (int n = 0; n < 5000; ++n) {
        const double t = FrameTime(n);
        comb.Update(t, energy(t));
        if (comb.score() != -1 || (n > 0 && comb.writeIndex() == -1))
            return n + 1;
    }
    return -1;
}

BarComb DefaultComb() {
    return BarComb(80, 190, 30.0, 12);
}

TEST(BarComb, DefaultsSearchBarsOf105To222Cells) {
    BarComb comb = DefaultComb();
    EXPECT_EQ(comb.cellCount(), 2501);
    EXPECT_EQ(comb.shortestLag(), 105);
    EXPECT_EQ(comb.longestLag(), 222);
    EXPECT_EQ(comb.sums().size(), 118u);
    EXPECT_EQ(comb.score(), -1);
    EXPECT_EQ(comb.minimum(), -1);
}

TEST(BarComb, AnAccentEveryTwoSecondsEndsAtLag167) {
    BarComb comb = DefaultComb();
    const int frames =
        FeedFirstWindow(comb, [](double t) { return std::fmod(t, 2000.0) < 50.0 ? 1.0 : 0.1; });
    EXPECT_NEAR(FrameTime(frames - 1) - FrameTime(0), 30000.0, 12.0);
    EXPECT_NEAR(comb.tempo(), 60000.0 / (12 * 167 * 0.25), 0.001);  // 119.76
    EXPECT_GT(comb.score(), 0);
    EXPECT_EQ(comb.minimum(), comb.sums()[167 - 105]);
    EXPECT_EQ(comb.writeIndex(), -1);
}

TEST(BarComb, AnAccentEveryOneAndAHalfSecondsEndsAtLag125) {
    BarComb comb = DefaultComb();
    FeedFirstWindow(comb, [](double t) { return std::fmod(t, 1500.0) < 50.0 ? 1.0 : 0.1; });
    EXPECT_NEAR(comb.tempo(), 160.0, 0.001);
    EXPECT_EQ(comb.minimum(), comb.sums()[125 - 105]);
    // The score is the window's mean level (in 1/256) times the smallest sum.
    EXPECT_EQ(comb.score(), static_cast<int>(comb.level() * 0.00390625 * comb.minimum()));
}

TEST(BarComb, AConstantBandHasScoreZeroAtTheShortestLag) {
    BarComb comb = DefaultComb();
    FeedFirstWindow(comb, [](double) { return 0.5; });
    EXPECT_EQ(comb.minimum(), 0);
    EXPECT_NEAR(comb.tempo(), 190.476, 0.001);
    EXPECT_EQ(comb.score(), 0);
    // 2501 cells of 128 over 2500.
    EXPECT_NEAR(comb.level(), 128.0 * 2501 / 2500, 1e-9);
}

TEST(BarComb, AGapLongerThanTheWindowIsFilledByTheNextValue) {
    BarComb comb = DefaultComb();
    double t = 0;
    for (int n = 0; n < 800; ++n)
        comb.Update(t = FrameTime(n), 0.5);
    EXPECT_GT(comb.writeIndex(), 700);
    EXPECT_EQ(comb.score(), -1);
    comb.Update(t + 60000.0, 0.5);
    EXPECT_EQ(comb.writeIndex(), -1);
    EXPECT_EQ(comb.score(), 0);
    EXPECT_NEAR(comb.level(), 128.0 * 2501 / 2500, 1e-9);
    // The next update opens a new window.
    comb.Update(t + 60010.0, 0.5);
    EXPECT_EQ(comb.writeIndex(), 0);
}

TEST(BarComb, TheLowerBoundIsNeverBelow90) {
    BarComb comb = DefaultComb();
    comb.SetBounds(60, 190);
    EXPECT_EQ(comb.lowerBound(), 90);
    EXPECT_EQ(comb.longestLag(), 222);
    comb.SetBounds(100, 190);
    EXPECT_EQ(comb.longestLag(), 200);
    EXPECT_EQ(comb.sums().size(), 96u);
    // Beyond 20,000 BPM a bar would be shorter than one cell: the shortest lag stays 1,
    // so no cell is compared with itself and no tempo divides by zero.
    comb.SetBounds(100, 100000);
    EXPECT_EQ(comb.shortestLag(), 1);
    FeedFirstWindow(comb, [](double t) { return std::fmod(t, 2000.0) < 50.0 ? 1.0 : 0.1; });
    EXPECT_TRUE(std::isfinite(comb.tempo()));
}

TEST(BarComb, ALowerBoundAboveTheUpperLeavesNothingToSearch) {
    BarComb comb(150, 120, 30.0, 12);
    EXPECT_EQ(comb.sums().size(), 0u);
    FeedFirstWindow(comb, [](double t) { return std::fmod(t, 2000.0) < 50.0 ? 1.0 : 0.1; });
    EXPECT_EQ(comb.minimum(), -1);
    EXPECT_LE(comb.score(), 0);
}

TEST(BarComb, ResetClearsTheResultButKeepsTheWindowAndScore) {
    BarComb comb = DefaultComb();
    FeedFirstWindow(comb, [](double t) { return std::fmod(t, 2000.0) < 50.0 ? 1.0 : 0.1; });
    const int score = comb.score();
    comb.Update(40000.0, 0.3);
    comb.Update(40100.0, 0.3);
    const int index = comb.writeIndex();
    comb.ResetResult();
    EXPECT_EQ(comb.tempo(), 0.0f);
    EXPECT_EQ(comb.level(), 0.0);
    EXPECT_EQ(comb.score(), score);
    EXPECT_EQ(comb.writeIndex(), index);
}

TEST(BarComb, AFrameBeforeTheWindowStartOpensANewWindow) {
    // After the sample counter wraps, stream time restarts near 0 while a window that
    // began hours later is open; the comb starts over instead of waiting for hours.
    BarComb comb = DefaultComb();
    comb.Update(4.0e7, 0.5);
    comb.Update(4.0e7 + 1000.0, 0.5);
    ASSERT_GT(comb.writeIndex(), 50);
    comb.Update(FrameTime(0), 0.5);
    EXPECT_EQ(comb.writeIndex(), 0);
    comb.Update(FrameTime(0) + 120.0, 0.5);
    EXPECT_EQ(comb.writeIndex(), 10);
}

}  // namespace
