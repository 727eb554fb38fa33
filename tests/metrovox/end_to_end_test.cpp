#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "alloc_counter.h"
#include "metrovox/metrovox.h"
#include "support/fixtures.h"

namespace {

struct Result {
    double tempo = 0;
    std::vector<double> beatTimes;
    std::vector<int> beatIndexes;
};

Result Track(const fixtures::Pcm& pcm) {
    BPM_Handle h = BPM_Create();
    Result r;
    double last = 0;
    for (int16_t s : pcm.samples) {
        BPM_AddSample(h, s);
        const double beat = BPM_getParameter(h, BPM_PARAM_LAST_BEAT_TIME);
        if (beat != last) {
            last = beat;
            r.beatTimes.push_back(beat);
            r.beatIndexes.push_back(static_cast<int>(BPM_getParameter(h, BPM_PARAM_BEAT_INDEX)));
        }
    }
    r.tempo = BPM_getParameter(h, BPM_PARAM_TEMPO);
    BPM_Destroy(h);
    return r;
}

void ExpectBeatsOnePeriodApart(const Result& r, double bpm) {
    const double period = 60000.0 / bpm;
    ASSERT_GT(r.beatTimes.size(), 10u);
    // The first beat falls on the frame that adopts the tempo, off the grid; after that
    // beats follow the grid, in whole frames (11.6 ms), with an odd beat moved when the
    // grid is anchored on another channel's onset (an off-beat hi-hat, say).
    std::vector<double> gaps;
    for (size_t i = 1; i < r.beatTimes.size(); ++i) {
        EXPECT_GE(r.beatTimes[i] - r.beatTimes[i - 1], 200.0);
        EXPECT_EQ(r.beatIndexes[i], r.beatIndexes[i - 1] % 4 + 1);
        if (i >= 2)
            gaps.push_back(r.beatTimes[i] - r.beatTimes[i - 1]);
    }
    EXPECT_EQ(r.beatIndexes[0], 1);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], period, 12.0);
    const auto close = std::count_if(gaps.begin(), gaps.end(),
                                     [&](double g) { return std::fabs(g - period) < 25.0; });
    EXPECT_GE(close * 10, static_cast<long>(gaps.size()) * 6);
}

class EndToEnd : public ::testing::TestWithParam<double> {};

TEST_P(EndToEnd, ClickTrack) {
    const double bpm = GetParam();
    const Result r = Track(fixtures::SynthClicks(bpm, 20.0, 44100, 1));
    EXPECT_NEAR(r.tempo, bpm, 1.0);
    ExpectBeatsOnePeriodApart(r, bpm);
}

TEST_P(EndToEnd, DrumTrack) {
    const double bpm = GetParam();
    const Result r = Track(fixtures::SynthDrums(bpm, 20.0, 44100, 1));
    EXPECT_NEAR(r.tempo, bpm, 1.0);
    ExpectBeatsOnePeriodApart(r, bpm);
}

INSTANTIATE_TEST_SUITE_P(Tempos, EndToEnd, ::testing::Values(120.0, 128.0),
                         [](const auto& info) { return std::to_string(int(info.param)); });

TEST(FeedingSamples, AllocatesNothing) {
    const size_t beforeCreate = alloc_counter::Count();
    BPM_Handle h = BPM_Create();
    ASSERT_GT(alloc_counter::Count(), beforeCreate);  // the counter sees the library
    BPM_setParameter(h, BPM_PARAM_COMB_FALLBACK, 1.0);
    BPM_setParameter(h, BPM_PARAM_MIN_BPM, 85.0);
    const fixtures::Pcm quiet = fixtures::SynthTone(440.0, 31.0, 44100, 1);
    const fixtures::Pcm drums = fixtures::SynthDrums(128.0, 8.0, 44100, 1);

    const size_t before = alloc_counter::Count();
    // Thirty-one seconds without onsets complete the combs' first windows, then drums
    // run the onset channels, the chain search and the beat clock.
    for (int16_t s : quiet.samples)
        BPM_AddSample(h, s);
    for (int16_t s : drums.samples)
        BPM_AddSample(h, s);
    BPM_setParameter(h, BPM_PARAM_RESET, 0);
    for (int16_t s : drums.samples)
        BPM_AddSample(h, s);
    EXPECT_EQ(alloc_counter::Count(), before);
    EXPECT_GT(BPM_getParameter(h, BPM_PARAM_TEMPO), 0.0);
    BPM_Destroy(h);
}

}  // namespace
