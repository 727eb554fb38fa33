// The seven C exports. No exception leaves them.
#include <cmath>
#include <new>

#include "metrovox/detector_instance.h"
#include "metrovox/metrovox.h"

namespace {

// The handle must be one returned by BPM_Create and not yet destroyed; the cast only restores its
// type.
metrovox::DetectorInstance* Detector(BPM_Handle handle) {
    return static_cast<metrovox::DetectorInstance*>(handle);
}

// A bound as a whole BPM, truncated toward zero; false when it does not fit.
bool WholeBpm(double value, int* out) {
    // Every value strictly between -2^31 and 2^31 truncates into int range, e.g. 2147483647.9
    // becomes 2147483647; NaN fails both comparisons and is refused.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return false;  // NaN too
    *out = static_cast<int>(value);
    return true;
}

}  // namespace

extern "C" {

BPM_Handle BPM_Create(void) {
    try {
        // The constructor may throw std::bad_alloc; turning it into a null handle keeps the
        // exception from crossing the C boundary.
        return new metrovox::DetectorInstance();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void BPM_Destroy(BPM_Handle handle) {
    // Deleting a null pointer does nothing, so BPM_Destroy(NULL) is harmless.
    delete Detector(handle);
}

void BPM_AddSample(BPM_Handle handle, float sample) {
    // Whether the sample completed a frame is dropped, since the C interface returns nothing here.
    if (handle)
        Detector(handle)->AddSample(sample);
}

double BPM_getParameter(BPM_Handle handle, int32_t id) {
    if (!handle)
        return 0.0;
    const metrovox::TempoTracker& tracker = Detector(handle)->tracker();
    switch (id) {
        case BPM_PARAM_TEMPO:
            return tracker.tempo();
        case BPM_PARAM_CONFIDENCE:
            return tracker.confidence();
        case BPM_PARAM_BEAT_INDEX:
            return tracker.beatIndex();
        case BPM_PARAM_LAST_BEAT_TIME:
            return tracker.lastBeatTime();
        case BPM_PARAM_COMB_FALLBACK:
            // The fallback flag is reported as 1.0 or 0.0 so it fits the double return type.
            return tracker.fallback() ? 1.0 : 0.0;
        default:
            return 0.0;
    }
}

int32_t BPM_setParameter(BPM_Handle handle, int32_t id, double value) {
    if (!handle)
        return 0;
    metrovox::TempoTracker& tracker = Detector(handle)->tracker();
    int bound = 0;
    try {
        switch (id) {
            case BPM_PARAM_RESET:
                tracker.Reset();
                return 1;
            case BPM_PARAM_COMB_FALLBACK:
                // SetFallback reports the state after the call, so the result is 1 only when the
                // fallback is now on.
                return tracker.SetFallback(value) ? 1 : 0;
            case BPM_PARAM_MIN_BPM: {
                if (!WholeBpm(value, &bound))
                    return 0;
                // SetBounds takes both bounds, so the current upper bound is passed through
                // unchanged.
                const int upper = tracker.upperBound();
                tracker.SetBounds(bound, upper);
                return 1;
            }
            case BPM_PARAM_MAX_BPM: {
                // An upper bound of 0 or below has no beat period; it is refused.
                if (!WholeBpm(value, &bound) || bound <= 0)
                    return 0;
                const int lower = tracker.lowerBound();
                tracker.SetBounds(lower, bound);
                return 1;
            }
            default:
                return 0;
        }
    } catch (const std::bad_alloc&) {
        // Setting bounds can allocate; running out of memory refuses the change with 0 instead of
        // throwing.
        return 0;
    }
}

int16_t getShortIntFromArray(const int16_t* array, int32_t index) {
    if (!array || index < 0)
        return 0;
    return array[index];
}

float getFloatFromArray(const float* array, int32_t index) {
    if (!array || index < 0)
        return 0.0f;
    return array[index];
}

}  // extern "C"
