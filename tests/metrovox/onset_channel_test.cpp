#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "metrovox/onset_channel.h"

namespace {

using metrovox::OnsetCandidate;
using metrovox::OnsetChannel;

OnsetChannel Channel() {
    return OnsetChannel(80, 190, 100, 0.9f, true);
}

void PushEvery(OnsetChannel& c, double first, double last, double step) {
    for (double t = first; t <= last + 1e-9; t += step)
        c.PushOnset(t);
}

TEST(OnsetChannel, ATrainFromThreeSecondsNeedsSixOnsets) {
    OnsetChannel c = Channel();
    PushEvery(c, 3000, 5000, 500);  // five onsets
    EXPECT_EQ(c.tempo(), 0.0f);
    EXPECT_EQ(c.score(), 0);
    c.PushOnset(5500);
    EXPECT_FLOAT_EQ(c.tempo(), 120.0f);
    EXPECT_EQ(c.score(), 4);
    EXPECT_EQ(c.anchor(), 4500.0);
    c.PushOnset(6000);
    EXPECT_FLOAT_EQ(c.tempo(), 120.0f);
    EXPECT_EQ(c.score(), 5);
    PushEvery(c, 6500, 7500, 500);  // ten onsets
    EXPECT_FLOAT_EQ(c.tempo(), 120.0f);
    EXPECT_EQ(c.score(), 8);
    EXPECT_EQ(c.anchor(), 6500.0);
    EXPECT_EQ(c.newestOnset(), 7500.0);
}

TEST(OnsetChannel, TheEmptySlotBeforeTheFirstOnsetCountsAsAnOnsetAtZero) {
    OnsetChannel c = Channel();
    PushEvery(c, 1000, 3000, 500);
    EXPECT_FLOAT_EQ(c.tempo(), 120.0f);
    EXPECT_EQ(c.score(), 5);

    OnsetChannel d = Channel();
    PushEvery(d, 700, 2700, 500);
    EXPECT_NEAR(d.tempo(), 85.714f, 0.001f);
    EXPECT_EQ(d.score(), 1);
    d.PushOnset(3200);
    EXPECT_FLOAT_EQ(d.tempo(), 120.0f);
    EXPECT_EQ(d.score(), 4);
}

TEST(OnsetChannel, AMissedOnsetIsHalvedAndCountedAsTwoBeats) {
    OnsetChannel c = Channel();
    for (double t = 3000; t <= 8500; t += 500) {
        if (t != 6000)
            c.PushOnset(t);
    }
    EXPECT_EQ(c.history()[90], 3000.0);  // eleven onsets
    EXPECT_FLOAT_EQ(c.tempo(), 120.0f);
    EXPECT_EQ(c.score(), 10);
}

TEST(OnsetChannel, AnExtraOnsetInsideABeatIsMerged) {
    OnsetChannel c = Channel();
    for (double t = 3000; t <= 8500; t += 500) {
        c.PushOnset(t);
        if (t == 5500)
            c.PushOnset(5600);
    }
    EXPECT_EQ(c.history()[88], 3000.0);  // thirteen onsets
    EXPECT_FLOAT_EQ(c.tempo(), 120.0f);
    EXPECT_EQ(c.score(), 10);
}

TEST(OnsetChannel, EveryIntervalIsComparedWithTheFirstOfTheChain) {
    // Intervals 500, 515, 530, 545, ...: each within 15 ms of its predecessor, but the
    // third already lies 30 ms from the first, which ends the chain there.
    OnsetChannel c = Channel();
    double t = 3000;
    c.PushOnset(t);
    for (int i = 0; i < 9; ++i) {
        t += 500 + 15 * i;
        c.PushOnset(t);
    }
    // The best chains span two intervals, e.g. 500 + 515 ms: 2 beats.
    EXPECT_EQ(c.score(), 2);
    EXPECT_NEAR(c.tempo(), 2 * 60000.0 / 1015, 0.01);
    EXPECT_EQ(c.anchor(), 3500.0);
}

TEST(OnsetChannel, AChainTenBpmOrMoreFromItsFirstIntervalIsNoCandidate) {
    // A first interval of 320 ms (187.5 BPM) followed by intervals of 340 ms, each 20 ms
    // from the first: the chain's tempo falls with every interval.
    auto train = [](int intervals340) {
        OnsetChannel c = Channel();
        double t = 3000;
        c.PushOnset(t);
        c.PushOnset(t += 320);
        for (int i = 0; i < intervals340; ++i)
            c.PushOnset(t += 340);
        c.PushOnset(t + 5000);  // the newest onset takes no part
        return c;
    };
    // 10 beats in 3380 ms: 177.51 BPM, 9.99 from 187.5: a candidate.
    OnsetChannel nine = train(9);
    EXPECT_EQ(nine.score(), 10);
    EXPECT_NEAR(nine.tempo(), 10 * 60000.0 / 3380, 0.001);
    // 11 beats in 3720 ms: 177.42 BPM, 10.08 off: refused; the chain from the second
    // onset (10 intervals of 340 ms) wins instead.
    OnsetChannel ten = train(10);
    EXPECT_EQ(ten.score(), 10);
    EXPECT_NEAR(ten.tempo(), 60000.0 / 340, 0.001);
    EXPECT_EQ(ten.anchor(), 3320.0 + 9 * 340);
}

TEST(OnsetChannel, OnsetsAreThePeaksOfRunsAboveTheThreshold) {
    OnsetChannel c(80, 190, 100, 0.9f, false);  // fixed threshold 0.9
    OnsetCandidate cand;
    const float values[] = {0.1f, 1.0f, 3.0f, 2.0f, 0.5f, 0.2f, 2.0f, 2.0f, 0.0f};
    for (int i = 0; i < 9; ++i)
        c.Step(values[i], 100.0 * (i + 1), cand);
    // Runs 1.0, 3.0, 2.0 (peak at 300 ms) and 2.0, 2.0 (a tie goes to the later frame).
    EXPECT_EQ(c.history()[99], 300.0);
    EXPECT_EQ(c.history()[100], 800.0);
    EXPECT_EQ(cand.value, 0.0f);
    EXPECT_EQ(cand.time, 800.0);
}

TEST(OnsetChannel, TheThresholdAdaptsEvery100MsAndTheWeightDecaysWithoutCrossings) {
    OnsetChannel c = Channel();
    OnsetCandidate cand;
    c.Step(0.0f, 50.0, cand);
    EXPECT_FLOAT_EQ(c.threshold(), 0.9f);  // not yet 100 ms
    c.Step(0.0f, 150.0, cand);
    EXPECT_FLOAT_EQ(c.threshold(), 0.0f);
    EXPECT_FLOAT_EQ(c.weight(), 0.6f * 1.0005f);  // last crossing at 0: within 1 s
    c.Step(0.0f, 1200.0, cand);
    EXPECT_FLOAT_EQ(c.weight(), 0.6f * 1.0005f * 0.95f);
    // A transient of more than twice the peak follower lifts the weight back to 0.6.
    c.Step(10.0f, 1210.0, cand);
    EXPECT_FLOAT_EQ(c.weight(), 0.6f);
    c.Step(10.0f, 1320.0, cand);
    const float slow = ((10.0f * 0.01f) * 99.0f + 10.0f) * 0.01f;
    const float peak = ((1.0f * 0.999f) * 9.0f + 10.0f) * 0.1f * 0.999f;
    EXPECT_FLOAT_EQ(c.threshold(), 0.4f * slow + 0.6f * peak);
}

TEST(OnsetChannel, ResetKeepsThresholdWeightAndBounds) {
    OnsetChannel c = Channel();
    c.SetBounds(100, 150);
    PushEvery(c, 1000, 4000, 500);
    ASSERT_GT(c.score(), 0);
    c.Reset();
    EXPECT_EQ(c.tempo(), 0.0f);
    EXPECT_EQ(c.score(), 0);
    EXPECT_EQ(c.anchor(), 0.0);
    EXPECT_EQ(c.newestOnset(), 0.0);
    EXPECT_EQ(c.lowerBound(), 100.0f);
    EXPECT_EQ(c.upperBound(), 150.0f);
    EXPECT_EQ(c.threshold(), 0.9f);
}

}  // namespace
