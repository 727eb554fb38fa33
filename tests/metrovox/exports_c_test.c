/* Checks every export of libmetrovox from C: the library is loaded with dlopen and
 * its functions looked up by their plain names. The library path may be given as the
 * first argument; otherwise the one built next to this program is used. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "metrovox.h"

/* These signatures must match the exports declared in metrovox.h, since a call through a
   mismatched pointer type is undefined. */
typedef BPM_Handle (*CreateFn)(void);
typedef void (*DestroyFn)(BPM_Handle);
typedef void (*AddSampleFn)(BPM_Handle, float);
typedef double (*GetFn)(BPM_Handle, int32_t);
typedef int32_t (*SetFn)(BPM_Handle, int32_t, double);
typedef int16_t (*ShortFn)(const int16_t*, int32_t);
typedef float (*FloatFn)(const float*, int32_t);

/* CHECK counts failures instead of stopping, so one run reports every failed check, and main
   returns 1 if any failed. */
static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* A missing export ends the program at once with status 1, because later calls would go through a
   null pointer. */
static void* Need(void* lib, const char* name) {
    void* sym = dlsym(lib, name);
    if (!sym) {
        fprintf(stderr, "missing export %s\n", name);
        exit(1);
    }
    return sym;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : METROVOX_LIBRARY;
    /* RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here with
       dlerror's text rather than at the first call. */
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    CreateFn create = (CreateFn)Need(lib, "BPM_Create");
    DestroyFn destroy = (DestroyFn)Need(lib, "BPM_Destroy");
    AddSampleFn add = (AddSampleFn)Need(lib, "BPM_AddSample");
    GetFn get = (GetFn)Need(lib, "BPM_getParameter");
    SetFn set = (SetFn)Need(lib, "BPM_setParameter");
    ShortFn getShort = (ShortFn)Need(lib, "getShortIntFromArray");
    FloatFn getFloat = (FloatFn)Need(lib, "getFloatFromArray");
    /* Nothing of the inner classes is visible. */
    CHECK(dlsym(lib, "_ZN8metrovox16DetectorInstance9AddSampleEf") == NULL);

    BPM_Handle h = create();
    CHECK(h != NULL);
    /* A fresh handle reads 0 for every id from TEMPO to MAX_BPM. Ids 8 and -1, tested as unknown,
       read 0 as well. */
    for (int id = BPM_PARAM_TEMPO; id <= BPM_PARAM_MAX_BPM; ++id)
        CHECK(get(h, id) == 0.0);
    CHECK(get(h, 8) == 0.0 && get(h, -1) == 0.0);

    /* Only exactly 1.0 is accepted and returns 1. Setting 2.0 or 0.999 returns 0, and the
       parameter then reads 0. */
    CHECK(set(h, BPM_PARAM_COMB_FALLBACK, 1.0) == 1);
    CHECK(get(h, BPM_PARAM_COMB_FALLBACK) == 1.0);
    CHECK(set(h, BPM_PARAM_COMB_FALLBACK, 2.0) == 0);
    CHECK(get(h, BPM_PARAM_COMB_FALLBACK) == 0.0);
    CHECK(set(h, BPM_PARAM_COMB_FALLBACK, 1.0) == 1);
    CHECK(set(h, BPM_PARAM_COMB_FALLBACK, 0.999) == 0);
    CHECK(get(h, BPM_PARAM_COMB_FALLBACK) == 0.0);

    /* The accepted bounds still read back as 0, and 0 is refused as a maximum. An unknown id such
       as 99 is refused. */
    CHECK(set(h, BPM_PARAM_MIN_BPM, 95.9) == 1);
    CHECK(set(h, BPM_PARAM_MAX_BPM, 0.0) == 0);
    CHECK(set(h, BPM_PARAM_MAX_BPM, 180.0) == 1);
    CHECK(get(h, BPM_PARAM_MIN_BPM) == 0.0 && get(h, BPM_PARAM_MAX_BPM) == 0.0);
    CHECK(set(h, 99, 1.0) == 0);

    /* A 120 BPM click track of 20 s: a tempo near 120 and beats one period apart. */
    const int rate = 44100;
    double lastBeat = 0.0;
    int beats = 0, goodGaps = 0, index = 0, indexOk = 1;
    /* Every half second (rate / 2 samples) starts a 220-sample burst, about 5 ms, of a 1500 Hz
       sine decaying by exp(-600 t): 120 beats a minute. */
    for (long n = 0; n < 20L * rate; ++n) {
        long phase = n % (rate / 2);
        float s = 0.0f;
        if (phase < 220)
            s = (float)(24000.0 * sin(2 * 3.14159265 * 1500.0 * phase / rate) *
                        exp(-600.0 * phase / rate));
        add(h, s);
        double beatTime = get(h, BPM_PARAM_LAST_BEAT_TIME);
        /* A new beat shows only as a change in the last beat time after a sample. */
        if (beatTime != lastBeat) {
            int newIndex = (int)get(h, BPM_PARAM_BEAT_INDEX);
            /* The first beat has no gap before it, so at most beats - 1 gaps exist. The later
               check allows two of them outside 500 ± 30 ms. */
            if (beats > 0) {
                if (fabs(beatTime - lastBeat - 500.0) < 30.0)
                    ++goodGaps;
                /* Beat indexes must run 1, 2, 3, 4, 1 in order. */
                if (newIndex != index % 4 + 1)
                    indexOk = 0;
            }
            index = newIndex;
            lastBeat = beatTime;
            ++beats;
        }
    }
    double tempo = get(h, BPM_PARAM_TEMPO);
    CHECK(fabs(tempo - 120.0) < 1.0);
    /* Confidence must be above 0 and no more than 99. */
    CHECK(get(h, BPM_PARAM_CONFIDENCE) > 0.0 && get(h, BPM_PARAM_CONFIDENCE) <= 99.0);
    CHECK(beats > 10 && goodGaps >= beats - 3);
    CHECK(indexOk);

    /* Reset returns 1 and clears the tempo and the beat index to 0. */
    CHECK(set(h, BPM_PARAM_RESET, 0.0) == 1);
    CHECK(get(h, BPM_PARAM_TEMPO) == 0.0 && get(h, BPM_PARAM_BEAT_INDEX) == 0.0);

    destroy(h);
    /* With a null handle, destroy and add must return normally, get gives 0 and set refuses with
       0. */
    destroy(NULL);
    add(NULL, 1.0f);
    CHECK(get(NULL, BPM_PARAM_TEMPO) == 0.0);
    CHECK(set(NULL, BPM_PARAM_RESET, 0.0) == 0);

    const float floats[] = {1.5f, -2.0f};
    const int16_t shorts[] = {7, -3};
    CHECK(getFloat(floats, 1) == -2.0f && getFloat(floats, 0) == 1.5f);
    CHECK(getShort(shorts, 1) == -3 && getShort(shorts, 0) == 7);
    /* A null array or a negative index gives 0 instead of reading memory. */
    CHECK(getFloat(NULL, 0) == 0.0f && getShort(NULL, 0) == 0);
    CHECK(getFloat(floats, -1) == 0.0f && getShort(shorts, -1) == 0);

    dlclose(lib);
    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("all exports behave (tempo %.2f, %d beats)\n", tempo, beats);
    return 0;
}
