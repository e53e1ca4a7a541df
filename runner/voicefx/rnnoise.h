#pragma once
/* RNNoise's calls as the voice-effects processor makes them. RNNoise runs from its
 * WebAssembly build, translated to C at build time (rnnoise_wasm.c). */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DenoiseState DenoiseState;
typedef struct RNNModel RNNModel;

/* A suppressor for 480-sample frames at 48 kHz; `model` must be NULL (built-in weights). */
DenoiseState* rnnoise_create(RNNModel* model);

/* Denoises one frame of 480 samples in 16-bit scale from `in` into `out` (they may be the
 * same frame); answers the probability that the frame holds voice. The output lags the
 * input by one frame. */
float rnnoise_process_frame(DenoiseState* st, float* out, const float* in);

/* Releases a state; NULL is ignored. */
void rnnoise_destroy(DenoiseState* st);

#ifdef __cplusplus
}
#endif
