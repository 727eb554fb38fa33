// The whole-file tempo estimator over hostile streams: any sample rate and channel
// count, 16-bit or float samples, fed in pieces of any size. After Finish the
// estimate must be one the estimator can give: an outcome with its text, "too short"
// (or silence) for less than four seconds; a tempo only with the outcome that says
// so, finite and inside the range of the tempo grid (widened by the refinement to
// the nearest peak and by the compound-time step); a confidence from 0 to 1; beats
// ascending inside the stream; a bar of 3, 4 or 5 beats whose first downbeat is one
// of the beats; a periodicity of correlation coefficients. The same stream fed whole,
// and 16-bit samples fed as the floats they scale to, must give the same estimate to
// the last bit.
//
// Input: a header, then a program of sample material, one operation after another.
//   header  rate byte (below 240 a table of real and odd rates, else 4 raw bytes),
//           channels byte (1-8), feed byte (bit 0: floats; the rest: piece size)
//   op = byte % 8:
//   0  raw 16-bit frames: a count byte (1-256 frames), then the samples
//   1  float bit patterns: a count byte (1-16 frames), then the raw floats
//   2  a click track: beat period (2 bytes, 100-2999 ms), seconds (1-30), loudness,
//      shape (bits 0-2: accent on every n-th beat, 0 for none; bits 3-4: 1-4 notes to
//      the beat; bits 5-7: the loudness of the notes between beats, 1-8 sixteenths)
//   3  silence: eighths of a second (0-255)
//   4  DC: a raw 16-bit level, eighths of a second
//   5  a full-scale square wave: half period in samples (2 bytes), eighths of a second
//   6  special values (NaN, infinities, huge, tiny, just past full scale): which, count
//   7  a sine: frequency (2 bytes, Hz), loudness, eighths of a second
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tempo/tempo_estimator.h"

namespace {

using pulsegrid::TempoEstimate;
using pulsegrid::TempoEstimator;
using pulsegrid::TempoOutcome;

// Each run stays short: at most this many seconds and this many samples in all.
constexpr double kMaxSeconds = 24.0;
constexpr std::size_t kMaxValues = std::size_t{1} << 20;

constexpr int kRates[] = {8000,  11025, 12000, 16000,  22050,  24000,     32000, 44100,
                          48000, 88200, 96000, 192000, 1,      2,         100,   1000,
                          5512,  7999,  11024, 65535,  384000, 2147483647};
constexpr std::size_t kPieces[] = {1, 2, 7, 64, 333, 1152, 4096, 4097, 65536, 0 /* whole */};

// The estimator's tempo grid, and what may move a tempo off it: the period is refined
// to the highest periodicity within 2 % of it (whole frames, then a parabola of at
// most half a frame), and compound time multiplies the pulse by 1.5 up to 240 BPM.
constexpr double kGridLowest = 30.0, kGridHighest = 300.0;
constexpr double kRefineShare = 0.02, kRefineFrames = 1.5, kShortestLag = 0.5;
constexpr double kCompoundCeiling = 240.0;
// Less than this is too short to measure.
constexpr double kShortestStreamSeconds = 4.0;
// Beats lie where their frame's onsets lie, which is never after the stream's end.
constexpr double kBeatMarginSeconds = 1e-6;
constexpr double kCorrelationSlack = 1e-9;

// The material of one run: interleaved samples on the float scale (-1 to 1, and
// whatever a raw float holds).
struct Material {
    int rate = 44100;
    int channels = 1;
    bool floats = false;
    std::size_t piece = 0;
    std::vector<float> samples;

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
    // Frames that still fit, out of `wanted`.
    std::size_t Room(double wanted) const {
        const double byTime = kMaxSeconds * rate - static_cast<double>(frames());
        const double byValues =
            static_cast<double>(kMaxValues - samples.size()) / static_cast<double>(channels);
        return static_cast<std::size_t>(std::max(0.0, std::min({wanted, byTime, byValues})));
    }
    void Frame(float value) {
        samples.insert(samples.end(), static_cast<std::size_t>(channels), value);
    }
};

int16_t ToPcm(float value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<int16_t>(std::clamp(std::lround(value * 32768.0), -32768L, 32767L));
}

Material Build(fuzz::Program& p) {
    Material m;
    const uint8_t rateByte = p.Byte();
    if (rateByte < 240)
        m.rate = kRates[rateByte % std::size(kRates)];
    else
        m.rate = std::max<int>(1, static_cast<int>(p.Raw<uint32_t>() & 0x7FFFFFFF));
    m.channels = 1 + p.Byte() % 8;
    const uint8_t feed = p.Byte();
    m.floats = feed & 1;
    m.piece = kPieces[(feed >> 1) % std::size(kPieces)];

    const double eighth = m.rate / 8.0;
    uint32_t noise = 12345;
    const auto unit = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
    };
    while (!p.done() && m.Room(1) > 0) {
        switch (p.Byte() % 8) {
            case 0: {
                const std::size_t n = m.Room(p.Byte() + 1);
                for (std::size_t i = 0; i < n * static_cast<std::size_t>(m.channels); ++i)
                    m.samples.push_back(p.Raw<int16_t>() / 32768.0f);
                break;
            }
            case 1: {
                const std::size_t n = m.Room(p.Byte() % 16 + 1);
                for (std::size_t i = 0; i < n * static_cast<std::size_t>(m.channels); ++i)
                    m.samples.push_back(p.Raw<float>());
                break;
            }
            case 2: {
                const double periodMs = 100 + p.Raw<uint16_t>() % 2900;
                const std::size_t n = m.Room((1 + p.Byte() % 30) * static_cast<double>(m.rate));
                const float loudness = (p.Byte() + 1) / 256.0f;
                const uint8_t shape = p.Byte();
                const int accent = shape % 8;
                const std::size_t notesPerBeat = 1 + (shape >> 3) % 4;
                const float between = (1 + (shape >> 5)) / 16.0f;
                const auto note = std::max<std::size_t>(
                    1, static_cast<std::size_t>(periodMs * m.rate / 1000.0 / notesPerBeat));
                const auto burst = std::max<std::size_t>(1, static_cast<std::size_t>(m.rate / 200));
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t phase = i % note;
                    float value = 0;
                    if (phase < burst) {
                        const std::size_t index = i / note;
                        const std::size_t beat = index / notesPerBeat;
                        const bool accented = accent > 0 && beat % accent == 0;
                        const float gain = index % notesPerBeat ? between : accented ? 1.0f : 0.5f;
                        value = loudness * gain * unit() *
                                (1.0f - static_cast<float>(phase) / static_cast<float>(burst));
                    }
                    m.Frame(value);
                }
                break;
            }
            case 3: {
                const std::size_t n = m.Room(p.Byte() * eighth);
                m.samples.insert(m.samples.end(), n * static_cast<std::size_t>(m.channels), 0.0f);
                break;
            }
            case 4: {
                const float level = p.Raw<int16_t>() / 32768.0f;
                const std::size_t n = m.Room(p.Byte() * eighth);
                m.samples.insert(m.samples.end(), n * static_cast<std::size_t>(m.channels), level);
                break;
            }
            case 5: {
                const std::size_t half = 1 + p.Raw<uint16_t>();
                const std::size_t n = m.Room(p.Byte() * eighth);
                for (std::size_t i = 0; i < n; ++i)
                    m.Frame((i / half) % 2 ? -1.0f : 0.99997f);
                break;
            }
            case 6: {
                static constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                                     -std::numeric_limits<float>::quiet_NaN(),
                                                     std::numeric_limits<float>::infinity(),
                                                     -std::numeric_limits<float>::infinity(),
                                                     std::numeric_limits<float>::max(),
                                                     std::numeric_limits<float>::lowest(),
                                                     1e30f,
                                                     std::numeric_limits<float>::denorm_min(),
                                                     -0.0f,
                                                     1.0f,
                                                     -1.0f,
                                                     1.0000001f,
                                                     2.0f};
                const float value = kSpecial[p.Byte() % std::size(kSpecial)];
                const std::size_t n = m.Room(p.Byte() + 1);
                for (std::size_t i = 0; i < n; ++i)
                    m.Frame(value);
                break;
            }
            case 7: {
                const double hz = p.Raw<uint16_t>() % 20000;
                const float loudness = (p.Byte() + 1) / 256.0f;
                const std::size_t n = m.Room(p.Byte() * eighth);
                for (std::size_t i = 0; i < n; ++i)
                    m.Frame(loudness *
                            static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / m.rate)));
                break;
            }
        }
    }
    return m;
}

// One run of the estimator over the material, with the periodicity and frame rate it
// ends with.
struct Run {
    TempoEstimate estimate;
    std::vector<double> periodicity;
    double frameRate = 0;
};

template <typename Sample>
Run Estimate(const Material& m, const std::vector<Sample>& samples, std::size_t piece) {
    TempoEstimator estimator(m.rate, m.channels);
    const std::size_t frames = m.frames();
    const std::size_t step = piece == 0 ? std::max<std::size_t>(1, frames) : piece;
    for (std::size_t at = 0; at < frames; at += step) {
        const std::size_t n = std::min(step, frames - at);
        estimator.Feed(samples.data() + at * static_cast<std::size_t>(m.channels), n);
    }
    if (frames == 0)  // an empty feed is a feed too
        estimator.Feed(samples.data(), 0);
    Run run;
    run.estimate = estimator.Finish();
    run.periodicity = estimator.periodicity();
    run.frameRate = estimator.frameRate();
    return run;
}

std::string Describe(const Material& m, const Run& run) {
    const TempoEstimate& e = run.estimate;
    return " (" + std::to_string(m.rate) + " Hz, " + std::to_string(m.channels) + " ch, " +
           std::to_string(m.frames()) + " frames, " + (m.floats ? "floats" : "16-bit") +
           ", piece " + std::to_string(m.piece) + ": " + pulsegrid::TempoOutcomeText(e.outcome) +
           ", " + std::to_string(e.bpm) + " BPM, " + "confidence " + std::to_string(e.confidence) +
           ", " + std::to_string(e.beats.size()) + " beats)";
}

void Check(const Material& m, const Run& run) {
    const TempoEstimate& e = run.estimate;
    const std::string state = Describe(m, run);
    const bool known = e.outcome == TempoOutcome::kTempo || e.outcome == TempoOutcome::kTooShort ||
                       e.outcome == TempoOutcome::kSilence || e.outcome == TempoOutcome::kNoPulse;
    FUZZ_CHECK(known, "an outcome outside the enum" + state);
    const std::string text = pulsegrid::TempoOutcomeText(e.outcome);
    FUZZ_CHECK(!text.empty() && text != "unknown outcome", "an outcome without its text" + state);
    FUZZ_CHECK(std::isfinite(run.frameRate) && run.frameRate > 0,
               "a frame rate of " + std::to_string(run.frameRate));

    if (e.outcome == TempoOutcome::kTempo) {
        const double beatFrames = 60.0 * run.frameRate;
        const double shortest =
            std::max(kShortestLag, beatFrames / kGridHighest * (1 - kRefineShare) - kRefineFrames);
        const double longest = beatFrames / kGridLowest * (1 + kRefineShare) + kRefineFrames;
        const double lowest = beatFrames / longest;
        const double highest = std::max(beatFrames / shortest, kCompoundCeiling);
        FUZZ_CHECK(std::isfinite(e.bpm) && e.bpm >= lowest && e.bpm <= highest,
                   "a tempo outside [" + std::to_string(lowest) + ", " + std::to_string(highest) +
                       "]" + state);
        FUZZ_CHECK(e.confidence >= 0 && e.confidence <= 1, "a confidence outside 0-1" + state);
    } else {
        FUZZ_CHECK(e.bpm == 0 && e.confidence == 0 && e.beats.empty(),
                   "a tempo, confidence or beats without the outcome that says so" + state);
    }

    const double seconds = static_cast<double>(m.frames()) / m.rate;
    // Half a block of the tempogram must be heard before anything is measured; its
    // length in envelope frames is rounded down, by a frame at most.
    const double shortest = kShortestStreamSeconds - 1.0 / run.frameRate;
    FUZZ_CHECK(seconds >= shortest || e.outcome == TempoOutcome::kTooShort ||
                   e.outcome == TempoOutcome::kSilence,
               "a stream of " + std::to_string(seconds) + " s was measured" + state);
    for (std::size_t i = 0; i < e.beats.size(); ++i) {
        const double b = e.beats[i];
        FUZZ_CHECK(std::isfinite(b) && b >= 0 && b <= seconds + kBeatMarginSeconds,
                   "beat " + std::to_string(i) + " at " + std::to_string(b) + " s of " +
                       std::to_string(seconds) + state);
        // Beats in the frames whose analysis window began before the stream all lie
        // at its start: more than one of them only where that window spans several
        // beats, at rates of a few hundred hertz and below, which no audio file has.
        FUZZ_CHECK(i == 0 || b > e.beats[i - 1] || b == 0,
                   "beat " + std::to_string(i) + " not after the one before" + state);
    }
    FUZZ_CHECK(e.beatsPerBar >= 3 && e.beatsPerBar <= 5,
               std::to_string(e.beatsPerBar) + " beats to the bar" + state);
    FUZZ_CHECK(e.firstDownbeat < static_cast<std::size_t>(e.beatsPerBar) &&
                   (e.beats.empty() || e.firstDownbeat < e.beats.size()),
               "the first downbeat is beat " + std::to_string(e.firstDownbeat) + state);

    if (!run.periodicity.empty())
        FUZZ_CHECK(run.periodicity[0] == 1.0 || run.periodicity[0] == 0.0,
                   "the periodicity at lag 0 is " + std::to_string(run.periodicity[0]) + state);
    for (std::size_t lag = 0; lag < run.periodicity.size(); ++lag) {
        const double v = run.periodicity[lag];
        FUZZ_CHECK(std::isfinite(v) && std::abs(v) <= 1 + kCorrelationSlack,
                   "periodicity " + std::to_string(v) + " at lag " + std::to_string(lag) + state);
    }
}

void CheckSame(const Material& m, const Run& a, const Run& b, const char* how) {
    const TempoEstimate &x = a.estimate, &y = b.estimate;
    const bool same = x.outcome == y.outcome && x.bpm == y.bpm && x.confidence == y.confidence &&
                      x.beats == y.beats && x.beatsPerBar == y.beatsPerBar &&
                      x.firstDownbeat == y.firstDownbeat && a.periodicity == b.periodicity;
    FUZZ_CHECK(
        same, std::string(how) + " changed the estimate" + Describe(m, a) + " vs" + Describe(m, b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Program program(data, size);
    const Material m = Build(program);

    if (m.floats) {
        const Run pieces = Estimate(m, m.samples, m.piece);
        Check(m, pieces);
        CheckSame(m, pieces, Estimate(m, m.samples, 0), "feeding in pieces");
        return 0;
    }
    std::vector<int16_t> pcm(m.samples.size());
    std::transform(m.samples.begin(), m.samples.end(), pcm.begin(), ToPcm);
    const Run pieces = Estimate(m, pcm, m.piece);
    Check(m, pieces);
    // The floats that the 16-bit samples scale to are the same sound.
    std::vector<float> scaled(pcm.size());
    std::transform(pcm.begin(), pcm.end(), scaled.begin(),
                   [](int16_t v) { return static_cast<float>(v) / 32768.0f; });
    CheckSame(m, pieces, Estimate(m, scaled, 0), "feeding 16-bit samples in pieces as floats");
    return 0;
}
