/*
 * metrovox: a small beat tracker with a C interface.
 *
 * Feed a mono stream sampled at 44,100 Hz one sample at a time (on the scale of
 * 16-bit PCM, full scale +-32767, passed as a float) and read back the tempo, its
 * confidence, the beat index within a bar of four beats and the stream time of the
 * latest beat. Stream time is the number of samples fed times 1000/44100, in
 * milliseconds; a stream of another rate scales all times and tempos by the ratio
 * of the rates.
 *
 * All detectors of a process share a few tables (the window, the transform's FFTW
 * plan and the running band maxima); the library takes no locks, so calls into it
 * must be serialised across all detectors of the process. The first BPM_Create makes
 * the FFTW plan: in a program that also plans FFTW transforms on other threads, it
 * must not race with them either. fftw_cleanup() invalidates the library's plan, so
 * a program that calls it must not use the library afterwards.
 */
#ifndef METROVOX_METROVOX_H
#define METROVOX_METROVOX_H

#include <stdint.h>

#if defined(_WIN32)
#define METROVOX_API __declspec(dllexport)
#define METROVOX_CALL __stdcall
#elif defined(__GNUC__)
#define METROVOX_API __attribute__((visibility("default")))
#define METROVOX_CALL
#else
#define METROVOX_API
#define METROVOX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A detector. Valid from the BPM_Create that returned it until BPM_Destroy. */
typedef void* BPM_Handle;

/* Parameter IDs for BPM_getParameter and BPM_setParameter. */
enum {
    BPM_PARAM_TEMPO = 0,          /* get: tempo in BPM, 0 until the first estimate */
    BPM_PARAM_CONFIDENCE = 1,     /* get: confidence of the tempo, at most 99 */
    BPM_PARAM_BEAT_INDEX = 2,     /* get: beat within the bar, 1 to 4; 0 before the first beat */
    BPM_PARAM_LAST_BEAT_TIME = 3, /* get: stream time of the latest beat, ms */
    BPM_PARAM_RESET = 4,          /* set: forget all tempo state (the value is ignored) */
    BPM_PARAM_COMB_FALLBACK = 5,  /* get/set: per-band bar combs as a fallback; on only for 1.0 */
    BPM_PARAM_MIN_BPM = 6,        /* set: lower tempo bound, truncated to a whole BPM (80) */
    BPM_PARAM_MAX_BPM = 7         /* set: upper tempo bound, truncated to a whole BPM (190) */
};

/* Creates a detector. Returns NULL when memory cannot be obtained. */
METROVOX_API BPM_Handle METROVOX_CALL BPM_Create(void);

/* Destroys a detector. NULL does nothing. */
METROVOX_API void METROVOX_CALL BPM_Destroy(BPM_Handle handle);

/* Adds one sample. Every 512th sample completes an analysis frame. Allocates nothing. */
METROVOX_API void METROVOX_CALL BPM_AddSample(BPM_Handle handle, float sample);

/* Reads a parameter. Unknown IDs, write-only IDs and a NULL handle read 0. */
METROVOX_API double METROVOX_CALL BPM_getParameter(BPM_Handle handle, int32_t id);

/*
 * Sets a parameter.
 * BPM_PARAM_COMB_FALLBACK returns 1 when the fallback is now on, else 0.
 * BPM_PARAM_RESET, BPM_PARAM_MIN_BPM and BPM_PARAM_MAX_BPM return 1 when applied and
 * 0 when refused: a bound that is not a number, an upper bound below 1 and a bound
 * outside the range of a 32-bit integer are refused and leave the bounds as they were.
 * A lower bound at or above the upper bound is accepted; the detector then finds no
 * tempo. Unknown IDs and a NULL handle change nothing and return 0.
 */
METROVOX_API int32_t METROVOX_CALL BPM_setParameter(BPM_Handle handle, int32_t id, double value);

/*
 * Return element `index` of the caller's array, for callers that cannot index native
 * arrays themselves. The index must lie inside the array; a NULL array or a negative
 * index returns 0.
 */
METROVOX_API int16_t METROVOX_CALL getShortIntFromArray(const int16_t* array, int32_t index);
METROVOX_API float METROVOX_CALL getFloatFromArray(const float* array, int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* METROVOX_METROVOX_H */
