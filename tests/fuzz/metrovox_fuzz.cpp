// libmetrovox through its seven C exports: the input is a program of samples and
// parameter calls on up to two detectors, and after every analysis frame and every
// call the reported values must be what the interface promises: finite, a tempo of 0
// or one the bounds in force allowed, confidence at most 99, beats 1 to 4 in turn and
// never closer than 200 ms, unknown and write-only parameters reading 0.
//
// Program bytes, one operation after another (op = byte % 8):
//   0  raw samples: a count byte (1-256) and that many little-endian 16-bit samples
//   1  one sample as the raw bits of a float (NaN, infinities, huge values)
//   2  a click track: period (2 bytes, 250-1999 ms), seconds (1-40), loudness byte
//   3  silence: seconds (0-39)
//   4  set a parameter: id byte, value byte (a table of telling values, or 8 raw bytes)
//   5  get a parameter by a raw 32-bit id
//   6  detectors: switch to the other one, create it, destroy it or reset the current
//   7  the array accessors over a few bytes of the input
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "fuzz_support.h"
#include "metrovox/metrovox.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrameSamples = 512;
constexpr long kMaxSamples = 1'600'000;  // about 36 s of stream a run: one comb window
constexpr double kBeatGuardMs = 200.0;
constexpr double kDefaultLower = 80.0, kDefaultUpper = 190.0;

// One detector and what the harness knows it may report.
struct Detector {
    BPM_Handle handle = nullptr;
    long samples = 0;  // fed since creation; the stream clock
    // The widest tempo range that any bounds applied since creation allow: the onset
    // channels stay inside the bounds, the bar combs inside their lag grid of 12 ms
    // cells, one bar of four beats a lag.
    double lowest = kDefaultLower, highest = kDefaultUpper;
    bool fallback = false;
    int beatIndex = 0;
    double lastBeat = 0.0;

    double StreamMs() const { return static_cast<double>(samples) * 1000.0 / kRate; }
};

double CombCeiling(int upper) {
    const int shortestLag = std::max(1, static_cast<int>(60000.0 / upper / 12 * 4));
    return 60000.0 / (12 * shortestLag * 0.25);
}

void Widen(Detector& d, int lower, int upper) {
    d.lowest = std::min(d.lowest, static_cast<double>(lower));
    d.highest = std::max({d.highest, static_cast<double>(upper), CombCeiling(upper)});
}

void Create(Detector& d) {
    d = Detector{};
    d.handle = BPM_Create();
    FUZZ_CHECK(d.handle != nullptr, "BPM_Create failed");
    Widen(d, static_cast<int>(kDefaultLower), static_cast<int>(kDefaultUpper));
    for (int id = 0; id <= 7; ++id)
        FUZZ_CHECK(BPM_getParameter(d.handle, id) == 0.0, "a new detector reads non-zero");
}

void CheckReported(Detector& d) {
    const double tempo = BPM_getParameter(d.handle, BPM_PARAM_TEMPO);
    const double confidence = BPM_getParameter(d.handle, BPM_PARAM_CONFIDENCE);
    const double beat = BPM_getParameter(d.handle, BPM_PARAM_BEAT_INDEX);
    const double lastBeat = BPM_getParameter(d.handle, BPM_PARAM_LAST_BEAT_TIME);
    const auto state = [&] {
        return " (tempo " + std::to_string(tempo) + ", confidence " + std::to_string(confidence) +
               ", beat " + std::to_string(beat) + " at " + std::to_string(lastBeat) + " ms)";
    };

    FUZZ_CHECK(std::isfinite(tempo) && std::isfinite(confidence) && std::isfinite(lastBeat),
               "a value that is not finite" + state());
    FUZZ_CHECK(tempo == 0.0 || (tempo >= d.lowest - 1e-3 && tempo <= d.highest + 1e-3),
               "tempo outside every bound applied [" + std::to_string(d.lowest) + ", " +
                   std::to_string(d.highest) + "]" + state());
    FUZZ_CHECK(confidence <= 99.0, "confidence above 99" + state());
    FUZZ_CHECK(beat == 0.0 || beat == 1.0 || beat == 2.0 || beat == 3.0 || beat == 4.0,
               "beat index outside 0-4" + state());
    FUZZ_CHECK(lastBeat >= 0.0 && lastBeat <= d.StreamMs() + 1e-6,
               "a beat in the future" + state());
    FUZZ_CHECK(BPM_getParameter(d.handle, BPM_PARAM_COMB_FALLBACK) == (d.fallback ? 1.0 : 0.0),
               "the fallback reads otherwise than it was set");

    const int index = static_cast<int>(beat);
    if (lastBeat != d.lastBeat) {
        FUZZ_CHECK(lastBeat - d.lastBeat > kBeatGuardMs, "two beats within 200 ms" + state());
        FUZZ_CHECK(index == d.beatIndex % 4 + 1,
                   "beat index " + std::to_string(index) + " after " + std::to_string(d.beatIndex));
    } else {
        FUZZ_CHECK(index == d.beatIndex, "the beat index moved without a beat" + state());
    }
    d.beatIndex = index;
    d.lastBeat = lastBeat;
}

void Feed(Detector& d, float sample) {
    BPM_AddSample(d.handle, sample);
    if (++d.samples % kFrameSamples == 0)
        CheckReported(d);
}

double ValueFrom(fuzz::Program& p) {
    static constexpr double kValues[] = {0.0,
                                         1.0,
                                         -1.0,
                                         0.999,
                                         2.0,
                                         60.0,
                                         80.0,
                                         90.0,
                                         95.9,
                                         120.0,
                                         150.0,
                                         190.0,
                                         200.0,
                                         300.0,
                                         20000.0,
                                         1e6,
                                         2147483647.0,
                                         2147483648.0,
                                         -2147483648.0,
                                         -2147483649.0,
                                         1e300,
                                         1e-300,
                                         std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity()};
    const uint8_t choice = p.Byte();
    if (choice < 128)
        return kValues[choice % std::size(kValues)];
    return p.Raw<double>();
}

void SetParameter(Detector& d, int32_t id, double value) {
    const int32_t result = BPM_setParameter(d.handle, id, value);
    const bool representable = value > -2147483648.0 && value < 2147483648.0;
    switch (id) {
        case BPM_PARAM_RESET:
            FUZZ_CHECK(result == 1, "reset refused");
            FUZZ_CHECK(BPM_getParameter(d.handle, BPM_PARAM_TEMPO) == 0.0 &&
                           BPM_getParameter(d.handle, BPM_PARAM_CONFIDENCE) == 0.0 &&
                           BPM_getParameter(d.handle, BPM_PARAM_BEAT_INDEX) == 0.0 &&
                           BPM_getParameter(d.handle, BPM_PARAM_LAST_BEAT_TIME) == 0.0,
                       "values left after a reset");
            d.beatIndex = 0;
            d.lastBeat = 0.0;
            break;
        case BPM_PARAM_COMB_FALLBACK:
            d.fallback = value == 1.0;
            FUZZ_CHECK(result == (d.fallback ? 1 : 0), "the fallback set returned otherwise");
            break;
        case BPM_PARAM_MIN_BPM:
            FUZZ_CHECK(result == (representable ? 1 : 0), "lower bound accepted wrongly");
            if (result)
                d.lowest = std::min(d.lowest, std::trunc(value));
            break;
        case BPM_PARAM_MAX_BPM: {
            const bool accepted = representable && std::trunc(value) >= 1.0;
            FUZZ_CHECK(result == (accepted ? 1 : 0), "upper bound accepted wrongly");
            if (result)
                Widen(d, static_cast<int>(d.lowest), static_cast<int>(value));
            break;
        }
        default:
            FUZZ_CHECK(result == 0, "an unknown parameter was set");
    }
    CheckReported(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Program program(data, size);
    std::array<Detector, 2> detectors;
    int current = 0;
    Create(detectors[0]);
    long fed = 0;
    uint32_t noise = 12345;

    while (!program.done() && fed < kMaxSamples) {
        Detector& d = detectors[current];
        switch (program.Byte() % 8) {
            case 0: {
                const int count = program.Byte() + 1;
                for (int i = 0; i < count; ++i, ++fed)
                    Feed(d, program.Raw<int16_t>());
                break;
            }
            case 1:
                Feed(d, program.Raw<float>());
                ++fed;
                break;
            case 2: {
                const long period = 250 + program.Raw<uint16_t>() % 1750;
                const long seconds = 1 + program.Byte() % 40;
                const float loudness = 200.0f + 128.0f * program.Byte();
                const long total = std::min(seconds * kRate, kMaxSamples - fed);
                const long periodSamples = period * kRate / 1000;
                for (long i = 0; i < total; ++i, ++fed) {
                    const long phase = i % periodSamples;
                    float sample = 0.0f;
                    if (phase < kRate / 200) {  // a 5 ms decaying burst of noise
                        noise = noise * 1664525u + 1013904223u;
                        const float unit = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
                        sample =
                            loudness * unit * (1.0f - static_cast<float>(phase) * 200.0f / kRate);
                    }
                    Feed(d, sample);
                }
                break;
            }
            case 3: {
                const long total = std::min<long>(program.Byte() % 40 * kRate, kMaxSamples - fed);
                for (long i = 0; i < total; ++i, ++fed)
                    Feed(d, 0.0f);
                break;
            }
            case 4: {
                const uint8_t idByte = program.Byte();
                const int32_t id = idByte < 240 ? idByte % 10 - 1 : program.Raw<int32_t>();
                SetParameter(d, id, ValueFrom(program));
                break;
            }
            case 5: {
                const int32_t id = program.Raw<int32_t>();
                const double value = BPM_getParameter(d.handle, id);
                if (id < 0 || id > 7 || id == BPM_PARAM_RESET || id == BPM_PARAM_MIN_BPM ||
                    id == BPM_PARAM_MAX_BPM) {
                    FUZZ_CHECK(value == 0.0, "parameter " + std::to_string(id) + " reads " +
                                                 std::to_string(value));
                }
                FUZZ_CHECK(
                    BPM_getParameter(nullptr, id) == 0.0 && BPM_setParameter(nullptr, id, 1.0) == 0,
                    "a NULL handle answered");
                BPM_AddSample(nullptr, 1.0f);
                break;
            }
            case 6: {
                const uint8_t what = program.Byte() % 3;
                if (what == 0) {
                    current = 1 - current;
                    if (!detectors[current].handle)
                        Create(detectors[current]);
                } else if (what == 1) {
                    BPM_Destroy(d.handle);
                    Create(d);
                } else {
                    SetParameter(d, BPM_PARAM_RESET, 0.0);
                }
                break;
            }
            case 7: {
                int16_t shorts[4];
                float floats[4];
                for (int i = 0; i < 4; ++i) {
                    shorts[i] = program.Raw<int16_t>();
                    floats[i] = program.Raw<float>();
                }
                const int32_t index = program.Byte() % 4;
                const float got = getFloatFromArray(floats, index);
                FUZZ_CHECK(getShortIntFromArray(shorts, index) == shorts[index] &&
                               std::memcmp(&got, &floats[index], sizeof got) == 0,
                           "an accessor read the wrong element");
                FUZZ_CHECK(getShortIntFromArray(nullptr, 0) == 0 &&
                               getFloatFromArray(nullptr, 0) == 0.0f &&
                               getShortIntFromArray(shorts, -1 - index) == 0,
                           "a NULL array or negative index read something");
                break;
            }
        }
    }
    for (Detector& d : detectors) {
        if (d.handle)
            CheckReported(d);
        BPM_Destroy(d.handle);
    }
    BPM_Destroy(nullptr);
    return 0;
}
