#pragma once
/* The voice-effects processor: noise suppression, gain and a soft limiter for
 * 10 ms capture buffers, in place. Configured from the main thread, run on the
 * capture thread; they share only atomics. Every function tolerates NULL. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct voicefx_state voicefx_state;

enum {
    VOICEFX_MODE_OFF = 0,
    VOICEFX_MODE_RNNOISE = 1,
    VOICEFX_MODE_DEEPFILTER = 2,
};

/* NULL when allocation fails. */
voicefx_state* voicefx_create(void);

/* Frees the state and its model; nothing may use it any more, on any thread. */
void voicefx_destroy(voicefx_state* st);

/* 2 when the RNNoise suppressor exists, plus 4 once the model is in place. */
int32_t voicefx_modes(voicefx_state* st);

/* Loads the model once; 1 when it is in place afterwards. */
int32_t voicefx_deepfilter_model(voicefx_state* st, const char* path);

/* The gain is kept within 0..2. */
void voicefx_configure(voicefx_state* st, int32_t mode, float gain);

/* `n` samples in 16-bit scale; `sample_rate` must be 100 x n for suppression. */
void voicefx_process(voicefx_state* st, float* samples, int32_t n, int32_t sample_rate);

#ifdef __cplusplus
}
#endif
