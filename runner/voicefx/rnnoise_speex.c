/* The noise suppressor behind the rnnoise_ calls: SpeexDSP's preprocessor on
 * 16-bit frames. It keeps its own noise estimate from frame to frame. */

#include "rnnoise.h"

#include <speex/speex_preprocess.h>
#include <stdlib.h>

enum { kSpeexFrame = 480, kSpeexRate = 48000 };

struct DenoiseState {
    SpeexPreprocessState* pre;
};

DenoiseState* rnnoise_create(RNNModel* model)
{
    if (model) return NULL; /* only the built-in suppressor exists */
    DenoiseState* st = calloc(1, sizeof *st);
    if (!st) return NULL;
    st->pre = speex_preprocess_state_init(kSpeexFrame, kSpeexRate);
    if (!st->pre) {
        free(st);
        return NULL;
    }
    int on = 1, off = 0, floorDb = -30;
    speex_preprocess_ctl(st->pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(st->pre, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &floorDb);
    /* Level is the gain stage's job, not the suppressor's. */
    speex_preprocess_ctl(st->pre, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(st->pre, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    return st;
}

float rnnoise_process_frame(DenoiseState* st, float* out, const float* in)
{
    spx_int16_t frame[kSpeexFrame];
    for (int i = 0; i < kSpeexFrame; ++i) {
        float v = in[i];
        v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
        frame[i] = (spx_int16_t)(v >= 0 ? v + 0.5f : v - 0.5f);
    }
    speex_preprocess_run(st->pre, frame);
    for (int i = 0; i < kSpeexFrame; ++i) out[i] = (float)frame[i];
    return 0.0f;
}
