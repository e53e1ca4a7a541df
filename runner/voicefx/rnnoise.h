#pragma once
/* The two noise-suppression calls the voice-effects processor makes. Debian ships
 * no RNNoise, so rnnoise_speex.c answers them with SpeexDSP's suppressor. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DenoiseState DenoiseState;
typedef struct RNNModel RNNModel;

/* A suppressor for 480-sample frames at 48 kHz; `model` must be NULL (built-in weights). */
DenoiseState* rnnoise_create(RNNModel* model);

/* Denoises one frame of 480 samples in 16-bit scale from `in` into `out`. */
float rnnoise_process_frame(DenoiseState* st, float* out, const float* in);

#ifdef __cplusplus
}
#endif
