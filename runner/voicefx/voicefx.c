/*
 * Puts a 10 ms buffer through an optional suppressor, then through the gain and its soft limiter,
 * and writes the result over the input. voicefx_configure stores mode and gain as two atomics, and
 * voicefx_process loads each once per buffer. A buffer of another length is resampled onto 480
 * samples for the suppressor and back afterwards. The DeepFilter model starts absent, is put in
 * place once by compare-and-swap and stays until voicefx_destroy.
 */
#include "voicefx.h"

#include "deepfilter.h"
#include "rnnoise.h"

#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

enum {
    kFrame = 480,     /* 10 ms at 48 kHz, the frame of both suppressors */
    kLongest = 1920,  /* 10 ms at 192 kHz */
};

static const float kKnee = 29490.0f;  /* about 0.9 of 16-bit full scale */
static const float kRange = 3277.0f;  /* knee + range = 32767 */

struct voicefx_state {
    _Atomic int32_t mode;
    _Atomic float gain;
    DenoiseState* rnnoise;
    _Atomic(df_state*) model;
    float input[kFrame];
    float output[kFrame];
};

voicefx_state* voicefx_create(void)
{
    voicefx_state* st = calloc(1, sizeof *st);
    if (!st) return NULL;
    atomic_exchange(&st->mode, VOICEFX_MODE_OFF);
    atomic_exchange(&st->gain, 1.0f);
    st->rnnoise = rnnoise_create(NULL);
    atomic_store(&st->model, NULL);
    return st;
}

void voicefx_destroy(voicefx_state* st)
{
    if (!st) return;
    if (st->rnnoise) rnnoise_destroy(st->rnnoise);
    df_state* model = atomic_load(&st->model);
    if (model) df_free(model);
    free(st);
}

int32_t voicefx_modes(voicefx_state* st)
{
    if (!st) return 0;
    return (st->rnnoise ? 2 : 0) | (atomic_load(&st->model) ? 4 : 0);
}

int32_t voicefx_deepfilter_model(voicefx_state* st, const char* path)
{
    if (!st || !path) return 0;
    if (atomic_load(&st->model)) return 1;
    df_state* model = df_create(path, 100.0f, NULL);
    if (!model) return 0;
    /* A longer hop would run past the 480-sample buffers. */
    if (df_get_frame_length(model) != kFrame) {
        df_free(model);
        return 0;
    }
    /* Two loads at once keep the first model in place. */
    df_state* none = NULL;
    if (!atomic_compare_exchange_strong(&st->model, &none, model)) df_free(model);
    return 1;
}

void voicefx_configure(voicefx_state* st, int32_t mode, float gain)
{
    if (!st) return;
    /* Written so that NaN lands on 0 instead of poisoning every sample. */
    const float kept = gain > 2.0f ? 2.0f : (gain >= 0.0f ? gain : 0.0f);
    atomic_exchange(&st->mode, mode);
    atomic_exchange(&st->gain, kept);
}

/* Stretches or squeezes the buffer linearly onto one frame; its ends map to the frame's ends. */
static void fill_frame(float* frame, const float* samples, int32_t n)
{
    if (n == kFrame) {
        memcpy(frame, samples, sizeof(float) * kFrame);
        return;
    }
    for (int i = 0; i < kFrame; ++i) {
        /* For n = 960, i = 1 gives p = 959 / 479, about 2.002: sample 2 with a trace of sample 3. */
        const float p = (float)i * (float)(n - 1) / 479.0f;
        const int k = (int)p;
        const float f = p - (float)k;
        const int next = k + 1 < n - 1 ? k + 1 : n - 1;
        frame[i] = (1.0f - f) * samples[k] + f * samples[next];
    }
}

static void write_back(float* samples, int32_t n, const float* frame)
{
    if (n == kFrame) {
        memcpy(samples, frame, sizeof(float) * kFrame);
        return;
    }
    /* For n = 1 this avoids 0 / 0, and the one sample takes frame[0]. */
    const float d = n >= 3 ? (float)(n - 1) : 1.0f;
    for (int i = 0; i < n; ++i) {
        const float p = (float)i * 479.0f / d;
        const int k = (int)p;
        const float f = p - (float)k;
        const int next = (k < 478 ? k : 478) + 1;
        samples[i] = (1.0f - f) * frame[k] + f * frame[next];
    }
}

void voicefx_process(voicefx_state* st, float* samples, int32_t n, int32_t sample_rate)
{
    if (!st || !samples || n < 1 || n > kLongest) return;
    const int32_t mode = atomic_load(&st->mode);
    const float gain = atomic_load(&st->gain);
    df_state* model = atomic_load(&st->model);
    /* 441 samples pass at 44100 Hz; 480 samples at 44100 Hz skip suppression but still get the
       gain. */
    const int rate_ok = sample_rate > 0 && sample_rate == 100 * n;

    if (mode == VOICEFX_MODE_RNNOISE && rate_ok && st->rnnoise) {
        fill_frame(st->input, samples, n);
        rnnoise_process_frame(st->rnnoise, st->output, st->input);
        write_back(samples, n, st->output);
    } else if (mode == VOICEFX_MODE_DEEPFILTER && rate_ok && model) {
        fill_frame(st->input, samples, n);
        /* The model works in -1..1, the buffers in 16-bit scale. */
        for (int i = 0; i < kFrame; ++i) st->input[i] *= 1.0f / 32768.0f;
        df_process_frame(model, st->input, st->output);
        for (int i = 0; i < kFrame; ++i) st->output[i] *= 32768.0f;
        write_back(samples, n, st->output);
    }

    /* At unity gain the limiter is skipped too, so loud samples stay as they are. */
    if (gain == 1.0f) return;
    for (int32_t i = 0; i < n; ++i) {
        const float v = samples[i] * gain;
        const float mag = v < 0 ? -v : v;
        if (mag <= kKnee) {
            samples[i] = v;
            continue;
        }
        /* x / (x + 1) tends to 1, which holds the result to 32767 at most. For mag = 32767, x is 1
           and the sample becomes 29490 + 1638.5 = 31128.5. */
        const float x = (mag - kKnee) / kRange;
        const float limited = kKnee + kRange * x / (x + 1.0f);
        samples[i] = v < 0 ? -limited : limited;
    }
}
