/*
 * Checks the exported C interface against the DetectorInstance behind each handle. Each fixture
 * test gets a fresh handle, and Inner casts it back so the tests can confirm that parameter writes
 * reach the tracker, every onset channel and every comb. The tests pin the return codes:
 * setParameter gives 1 when it accepts a value and 0 when it refuses one, and getParameter gives
 * 0.0 for bounds, unknown ids and null handles. The last test checks that the shared window table
 * is filled once per process, no matter how many handles come and go.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "metrovox/detector_instance.h"
#include "metrovox/metrovox.h"
#include "metrovox/shared_tables.h"

namespace {

using metrovox::DetectorInstance;

// The cast is only meaningful for handles made by BPM_Create, which is the only source of handles
// in these tests.
DetectorInstance& Inner(BPM_Handle h) {
    return *static_cast<DetectorInstance*>(h);
}

// SetUp asserts a non-null handle, so no test body runs on nullptr, and TearDown releases it; each
// test therefore starts from the default bounds of 80 and 190.
class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        h_ = BPM_Create();
        ASSERT_NE(h_, nullptr);
    }
    void TearDown() override { BPM_Destroy(h_); }
    BPM_Handle h_ = nullptr;
};

// Ids 0 to 7 all read 0.0 on a new handle, including the tempo and the fallback switch.
TEST_F(Exports, ReadZeroBeforeAnySample) {
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(BPM_getParameter(h_, id), 0.0) << id;
}

// Only exactly 1.0 turns the fallback on. Any other value, such as 2.0 or 0.999, is refused with 0
// and also switches it off instead of leaving the earlier on state.
TEST_F(Exports, FallbackIsOnOnlyForExactlyOne) {
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_COMB_FALLBACK, 1.0), 1);
    EXPECT_EQ(BPM_getParameter(h_, BPM_PARAM_COMB_FALLBACK), 1.0);
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_COMB_FALLBACK, 2.0), 0);
    EXPECT_EQ(BPM_getParameter(h_, BPM_PARAM_COMB_FALLBACK), 0.0);
    BPM_setParameter(h_, BPM_PARAM_COMB_FALLBACK, 1.0);
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_COMB_FALLBACK, 0.999), 0);
    EXPECT_EQ(BPM_getParameter(h_, BPM_PARAM_COMB_FALLBACK), 0.0);
}

// Bounds are truncated before use: 95.9 becomes 95 and 150.7 becomes 150, stored as 95.0f in the
// channels and as the int 95 in the combs. Reading a bound back gives 0.0, not the stored value.
TEST_F(Exports, BoundsAreTruncatedAndReachEveryChannelAndComb) {
    metrovox::TempoTracker& tracker = Inner(h_).tracker();
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MIN_BPM, 95.9), 1);
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MAX_BPM, 150.7), 1);
    EXPECT_EQ(BPM_getParameter(h_, BPM_PARAM_MIN_BPM), 0.0);
    EXPECT_EQ(BPM_getParameter(h_, BPM_PARAM_MAX_BPM), 0.0);
    for (int c = 0; c < tracker.channelCount(); ++c) {
        EXPECT_EQ(tracker.channel(c).lowerBound(), 95.0f);
        EXPECT_EQ(tracker.channel(c).upperBound(), 150.0f);
    }
    for (int b = 0; b < tracker.combCount(); ++b) {
        EXPECT_EQ(tracker.comb(b).lowerBound(), 95);
        EXPECT_EQ(tracker.comb(b).upperBound(), 150);
    }
    // The lower bound may lie above the upper one; the channels then find nothing.
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MIN_BPM, 170.0), 1);
    EXPECT_EQ(tracker.channel(5).lowerBound(), 170.0f);
    EXPECT_EQ(tracker.channel(5).upperBound(), 150.0f);
    // With 170 above 150 the lag range is empty, so the comb counts no lags.
    EXPECT_EQ(tracker.comb(15).LagCount(170, 150), 0);
}

// The refused values are 0, 0.9 (which truncates to 0), negatives, NaN and 1e12 for the upper
// bound, and -1e12 and NaN for the lower one. Every refusal returns 0 and leaves the 80 to 190
// defaults in place.
TEST_F(Exports, UnusableBoundsAreRefusedAndChangeNothing) {
    metrovox::TempoTracker& tracker = Inner(h_).tracker();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MAX_BPM, 0.0), 0);
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MAX_BPM, 0.9), 0);
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MAX_BPM, -120.0), 0);
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MAX_BPM, nan), 0);
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MAX_BPM, 1e12), 0);
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MIN_BPM, -1e12), 0);
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MIN_BPM, nan), 0);
    EXPECT_EQ(tracker.lowerBound(), 80);
    EXPECT_EQ(tracker.upperBound(), 190);
    EXPECT_EQ(tracker.channel(0).upperBound(), 190.0f);
    // At the default bounds comb 0 spans lags 105 to 222, and the refusals above leave that span
    // unchanged.
    EXPECT_EQ(tracker.comb(0).shortestLag(), 105);
    EXPECT_EQ(tracker.comb(0).longestLag(), 222);
    // A lower bound of 0 or below is kept: it only opens the slow side.
    EXPECT_EQ(BPM_setParameter(h_, BPM_PARAM_MIN_BPM, -5.0), 1);
    EXPECT_EQ(tracker.channel(0).lowerBound(), -5.0f);
    // The channel takes the negative bound as given, but the comb's longest lag stays at 222.
    EXPECT_EQ(tracker.comb(0).longestLag(), 222);
    // One second of 200-sample bursts every 22050 samples; even with a negative lower bound the
    // reported tempo must stay finite.
    for (int i = 0; i < 44100; ++i)
        BPM_AddSample(h_, (i % 22050) < 200 ? 20000.0f : 0.0f);
    EXPECT_TRUE(std::isfinite(BPM_getParameter(h_, BPM_PARAM_TEMPO)));
}

// Ids just outside 0 to 7 are refused and leave the fallback off and the bounds unchanged. With a
// null handle each call does nothing and returns 0 where it has a result.
TEST_F(Exports, UnknownIdsAndNullHandlesDoNothing) {
    EXPECT_EQ(BPM_setParameter(h_, 8, 1.0), 0);
    EXPECT_EQ(BPM_setParameter(h_, -1, 1.0), 0);
    EXPECT_EQ(BPM_getParameter(h_, 8), 0.0);
    EXPECT_EQ(BPM_getParameter(h_, 1 << 30), 0.0);
    EXPECT_EQ(BPM_getParameter(h_, BPM_PARAM_COMB_FALLBACK), 0.0);
    EXPECT_EQ(Inner(h_).tracker().lowerBound(), 80);

    BPM_Destroy(nullptr);
    BPM_AddSample(nullptr, 1.0f);
    EXPECT_EQ(BPM_getParameter(nullptr, BPM_PARAM_TEMPO), 0.0);
    EXPECT_EQ(BPM_setParameter(nullptr, BPM_PARAM_COMB_FALLBACK, 1.0), 0);
}

// A null pointer or a negative index reads as zero instead of touching memory.
TEST(ExportsArrays, ReadTheElementAtTheIndex) {
    const float floats[] = {1.5f, -2.0f};
    const int16_t shorts[] = {7, -3};
    EXPECT_EQ(getFloatFromArray(floats, 1), -2.0f);
    EXPECT_EQ(getShortIntFromArray(shorts, 1), -3);
    EXPECT_EQ(getFloatFromArray(nullptr, 1), 0.0f);
    EXPECT_EQ(getShortIntFromArray(nullptr, 1), 0);
    EXPECT_EQ(getFloatFromArray(floats, -1), 0.0f);
    EXPECT_EQ(getShortIntFromArray(shorts, -1), 0);
}

// Because the count is per process, it is 1 after the first create here even if earlier tests
// already made handles, and destroying every handle does not cause a refill.
TEST(ExportsCreate, TheWindowTableIsFilledOncePerProcess) {
    BPM_Handle a = BPM_Create();
    const int fills = metrovox::WindowFillCount();
    EXPECT_EQ(fills, 1);
    BPM_Handle b = BPM_Create();
    EXPECT_EQ(metrovox::WindowFillCount(), fills);
    BPM_Destroy(a);
    BPM_Destroy(b);
    BPM_Handle c = BPM_Create();
    EXPECT_EQ(metrovox::WindowFillCount(), fills);
    BPM_Destroy(c);
}

}  // namespace
